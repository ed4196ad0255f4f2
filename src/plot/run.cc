// The plot command: nothing is written unless the whole input (a results file or a JSON document)
// reads and the output is not the input, and nothing but a regular file is ever replaced.
#include "plot/run.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <streambuf>

#include "library/files.h"
#include "library/messages.h"
#include "plot/plot_document.h"
#include "plot/results_file.h"
#include "plot/results_json.h"

namespace procrustes::plot {
namespace {

const char* const Usage = "usage: procrustes-plot RESULTS [OUTPUT.svg]";

// The bytes taken to find what kind of file it is, then the rest of the file: a pipe cannot be
// read twice, and a stream puts back one byte at most.
class Replayed : public std::streambuf {
 public:
  Replayed(std::string head, std::istream& rest) : head_(std::move(head)), rest_(rest) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    rest_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const std::streamsize got = rest_.gcount();
    // The stream reading this one turns the exception into its bad state; errno says why.
    if (rest_.bad()) {
      const int cause = errno;
      std::ios_base::failure failure("read error");
      errno = cause;
      throw failure;
    }
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::string head_;
  std::istream& rest_;
  std::array<char, 65536> buffer_;
};

// A JSON document is an object: its first byte after a byte-order mark and blanks is '{'. A
// results file starts " rotational". The bytes looked at are kept in `head`.
bool HoldsJson(std::istream& in, std::string& head) {
  const std::string mark = "\xef\xbb\xbf";
  constexpr std::size_t MostLookedAt = 65536;
  for (int c; head.size() < MostLookedAt && (c = in.get()) != EOF;) {
    head += static_cast<char>(c);
    if (head.size() <= mark.size() && mark.compare(0, head.size(), head) == 0) continue;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '{';
  }
  return false;
}

}  // namespace

std::string DefaultOutputName(const std::string& resultsName) {
  return std::filesystem::path(resultsName).replace_extension(".svg").string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return !error && same;
}

int RunPlot(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << Usage << "\n"
        << "Draws the fit in a results file of procrustes, or in its JSON document (--json), as\n"
        << "an SVG picture, with the row names as labels when the document has them, and the\n"
        << "statistics of its test (--distribution) as a histogram in a third panel; past 3000\n"
        << "observations it draws a sample of the points, and bars for runs of observations.\n"
        << "The documents of many pairs (--matrix) and of the non-symmetric fit (--asymmetric,\n"
        << "--save-fit) hold no one symmetric fit and are refused.\n"
        << "Without OUTPUT.svg it writes RESULTS with .svg in place of its extension, or, when\n"
        << "RESULTS is a pipe, a device or a name under /dev (/dev/stdin), the picture to\n"
        << "standard output.\n";
    return PlotDone;
  }
  if (arguments.empty() || arguments.size() > 2) {
    errors << Usage << "\n";
    return PlotUsage;
  }
  const std::string& input = arguments[0];
  // A pipe or a device has no name to put .svg on, nor a folder of its own to write in; nor has
  // /dev/stdin when the shell points it at a file.
  std::error_code unseen;
  const bool stream = !std::filesystem::is_regular_file(input, unseen) ||
                      input.rfind("/dev/", 0) == 0 || input.rfind("/proc/", 0) == 0;
  const bool toStandardOutput = arguments.size() == 1 && stream;
  const std::string output = arguments.size() == 2 ? arguments[1] : DefaultOutputName(input);

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    errors << "procrustes-plot: cannot read " << Quoted(input) << ": " << std::strerror(errno)
           << "\n";
    return PlotFailed;
  }
  Results results;
  ReadFailure failure;
  std::string head;
  errno = 0;
  const bool json = HoldsJson(in, head);
  if (in.bad()) {
    errors << "procrustes-plot: cannot read " << Quoted(input) << ": "
           << (errno != 0 ? std::strerror(errno) : "read error") << "\n";
    return PlotFailed;
  }
  in.clear();
  Replayed replayed(head, in);
  std::istream file(&replayed);
  bool read = false;
  try {
    read = json ? ReadJsonResults(file, results, failure) : ReadResults(file, results, failure);
  } catch (const std::bad_alloc&) {
    failure.systemError = true;
    failure.reason = "not enough memory";
  }
  if (!read) {
    if (failure.systemError)
      errors << "procrustes-plot: cannot read " << Quoted(input) << ": " << failure.reason << "\n";
    else
      errors << "procrustes-plot: "
             << FailureMessage(input, failure,
                               json ? "not a JSON document of procrustes" : "not a results file")
             << "\n";
    return PlotFailed;
  }
  in.close();
  if (toStandardOutput) {
    out << DrawPlot(results, std::filesystem::path(input).filename().string());
    out.flush();
    if (out) return PlotDone;
    errors << "procrustes-plot: cannot write the picture to standard output\n";
    return PlotFailed;
  }
  if (output == input || SameFile(input, output)) {
    errors << "procrustes-plot: " << Quoted(output)
           << " is the results file itself; name another OUTPUT.svg\n";
    return PlotFailed;
  }

  const std::string svg = DrawPlot(results, std::filesystem::path(input).filename().string());
  std::string problem;
  if (!ReplaceFileWhole(output, svg, &problem)) {
    errors << "procrustes-plot: cannot write " << Quoted(output) << ": " << problem << "\n";
    return PlotFailed;
  }
  out << "procrustes-plot: wrote " << output << "\n";
  return PlotDone;
}

}  // namespace procrustes::plot
