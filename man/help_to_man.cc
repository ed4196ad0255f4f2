// A program's --help text as a man page, so that the page is never a second text to keep.
// Usage: help-to-man NAME VERSION [SUMMARY [SEE-ALSO]] < HELP > NAME.1
//
// The help's shape: a first line "NAME VERSION: summary" (else SUMMARY gives it), "Usage:" lines,
// paragraphs of prose, and headings at the margin ("Options:", "Exit status: ...") whose option
// entries ("  -x, --long ARG  words") become tagged paragraphs and whose other indented lines
// are kept as written.
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

namespace {

// troff takes a backslash as an escape and a leading dot or quote as a request; a plain '-' may
// be set as a hyphen, which a reader cannot paste into a shell.
std::string Escaped(const std::string& text) {
  std::string out;
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out += "\\&";
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

bool Indented(const std::string& line) { return !line.empty() && line[0] == ' '; }

// The words of an option stand in a column of their own, deeper than any option.
bool UnderAnOption(const std::string& line) {
  const auto first = line.find_first_not_of(' ');
  return first != std::string::npos && first >= 8;
}

// "Options:" or "Exit status: 0 done; ...": one or two words, capitalised, then a colon.
bool IsHeading(const std::string& line, std::string& heading, std::string& rest) {
  const auto colon = line.find(':');
  if (colon == std::string::npos || colon < 2 || colon > 20) return false;
  if (!std::isupper(static_cast<unsigned char>(line[0]))) return false;
  int spaces = 0;
  for (std::size_t i = 1; i < colon; ++i) {
    if (line[i] == ' ') ++spaces;
    else if (!std::islower(static_cast<unsigned char>(line[i]))) return false;
  }
  if (spaces > 1) return false;
  heading = line.substr(0, colon);
  rest = Trimmed(line.substr(colon + 1));
  return true;
}

// "  -N, --permutations K  shuffle ..." into the option and its words (empty when the words
// start on the next line).
void SplitOption(const std::string& line, std::string& option, std::string& words) {
  const std::string text = Trimmed(line);
  const auto gap = text.find("  ");
  option = gap == std::string::npos ? text : text.substr(0, gap);
  words = gap == std::string::npos ? "" : Trimmed(text.substr(gap));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: help-to-man NAME VERSION [SUMMARY [SEE-ALSO]] < HELP > NAME.1\n";
    return 64;
  }
  const std::string name = argv[1], version = argv[2];
  std::string summary = argc > 3 ? argv[3] : "";
  const std::string seeAlso = argc > 4 ? argv[4] : "";

  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
  std::size_t at = 0;
  const std::string title = name + " ";
  if (!lines.empty() && lines[0].rfind(title, 0) == 0 && lines[0].find(": ") != std::string::npos) {
    summary = lines[0].substr(lines[0].find(": ") + 2);
    at = 1;
  }
  if (summary.empty()) {
    std::cerr << "help-to-man: the help of " << name << " has no first line \"" << name
              << " VERSION: summary\" and no SUMMARY was given\n";
    return 65;
  }

  std::cout << ".TH " << Upper(name) << " 1 \"\" \"" << name << " " << version
            << "\" \"User Commands\"\n"
            << ".SH NAME\n" << Escaped(name) << " \\- " << Escaped(summary) << "\n";

  // Usage lines, and the lines indented under them, are the synopsis.
  bool inOptions = false, inParagraph = false, sawSynopsis = false;
  auto endParagraph = [&] { inParagraph = false; };
  for (; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (line.empty()) {
      endParagraph();
      continue;
    }
    if (line.rfind("Usage: ", 0) == 0 || line.rfind("usage: ", 0) == 0) {
      std::cout << ".SH SYNOPSIS\n.nf\n" << Escaped(Trimmed(line.substr(7))) << "\n";
      while (at + 1 < lines.size() && Indented(lines[at + 1]))
        std::cout << Escaped(Trimmed(lines[++at])) << "\n";
      std::cout << ".fi\n.SH DESCRIPTION\n";
      sawSynopsis = true;
      continue;
    }
    std::string heading, rest;
    if (!inParagraph && IsHeading(line, heading, rest)) {
      std::cout << ".SH " << Escaped(Upper(heading)) << "\n";
      inOptions = heading == "Options";
      if (!rest.empty()) {
        std::cout << ".PP\n" << Escaped(rest) << "\n";
        inParagraph = true;
      }
      continue;
    }
    if (inOptions && !UnderAnOption(line) && Trimmed(line).rfind('-', 0) == 0) {
      std::string option, words;
      SplitOption(line, option, words);
      std::cout << ".TP\n\\fB" << Escaped(option) << "\\fR\n";
      if (!words.empty()) std::cout << Escaped(words) << "\n";
      while (at + 1 < lines.size() && UnderAnOption(lines[at + 1]))
        std::cout << Escaped(Trimmed(lines[++at])) << "\n";
      continue;
    }
    if (Indented(line)) {
      // Examples and other lines set out by hand are kept line for line.
      std::cout << ".PP\n.RS\n.nf\n" << Escaped(Trimmed(line)) << "\n";
      while (at + 1 < lines.size() && Indented(lines[at + 1]))
        std::cout << Escaped(Trimmed(lines[++at])) << "\n";
      std::cout << ".fi\n.RE\n";
      endParagraph();
      continue;
    }
    if (!inParagraph) std::cout << ".PP\n";
    std::cout << Escaped(line) << "\n";
    inParagraph = true;
  }
  if (!sawSynopsis) {
    std::cerr << "help-to-man: the help of " << name << " has no \"Usage:\" line\n";
    return 65;
  }
  if (!seeAlso.empty()) std::cout << ".SH SEE ALSO\n" << Escaped(seeAlso) << "\n";
  return std::cout.good() ? 0 : 74;
}
