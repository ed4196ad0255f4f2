// The outputs of a run: looked at before any computing, replaced whole at the end.
#include "library/files.h"

#include <cstdint>
#include <new>

#include "system/platform.h"
#include "system/run_error.h"
#include "system/shown_text.h"

namespace procrustes {
namespace {

// Every byte of `text` to the handle; false with the run-time code in *error. A short write is
// tried again, so that the reason (a full disk, a file-size limit) comes from the next one.
bool WriteAll(int handle, const std::string& text, int* error) {
  std::size_t done = 0;
  while (done < text.size()) {
    // At most 65536 bytes go out at a time, which keeps the count within the int that
    // PlatformWrite takes. A text of 150000 bytes that meets no short write goes out as 65536,
    // 65536 and 18928.
    std::size_t chunk = text.size() - done < 65536 ? text.size() - done : 65536;
    int put = PlatformWrite(handle, reinterpret_cast<const std::uint8_t*>(text.data() + done),
                            static_cast<int>(chunk), error);
    if (put < 0) return false;
    // A write that takes nothing and reports no error would keep this loop going for ever, so it
    // is turned into a full-disk failure.
    if (put == 0) {
      *error = DiskWriteError;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The option and the name are borrowed from the FilePlan's own pairs, so the plan must outlive
// these entries.
struct NamedOutput {
  const std::string* option;
  const std::string* name;
  PlatformOutputTarget target;
};

// Whether the output is a file that the run replaces, and so one that it must not share.
bool IsFile(const PlatformOutputTarget& target) {
  return target.kind == PlatformOutputTarget::Absent ||
         target.kind == PlatformOutputTarget::RegularFile;
}

// Why the output cannot be written as asked, or nothing.
std::string Refusal(const NamedOutput& output) {
  const PlatformOutputTarget& t = output.target;
  const std::string named = *output.option + " " + Quoted(*output.name);
  switch (t.kind) {
    case PlatformOutputTarget::Folder:
      return named + " is a folder; name the file to write";
    case PlatformOutputTarget::DanglingLink:
      return named + " is a link to a file that does not exist; name the file to write";
    case PlatformOutputTarget::NoFolder:
    case PlatformOutputTarget::Unreachable:
      return named + " cannot be written: " + t.problem;
    case PlatformOutputTarget::Absent:
    case PlatformOutputTarget::RegularFile:
      // Both refusals take their reason from the one `problem` text, and the file's own state is
      // asked about before its folder's.
      if (!t.writable) return named + " cannot be written: " + t.problem;
      if (!t.folderWritable)
        return named + " cannot be written: its folder " + Quoted(t.folder) +
               " takes no new file (" + t.problem + "), and the output is written to a new " +
               "file there first";
      return "";
    case PlatformOutputTarget::Stream:
      return "";
  }
  return "";
}

// A pair tested twice would count twice in Holm's and Benjamini-Hochberg's adjustments.
void CheckDistinctFiles(const FilePlan& plan) {
  const std::vector<std::string>& files = plan.distinctFiles;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen(files.size());
  std::vector<bool> found(files.size());
  for (std::size_t j = 0; j < files.size(); ++j) {
    // A file whose identity cannot be had is left out of the comparison, both here and when later
    // files look back at it; it is not refused at this point. For the list a, b, a the match comes
    // at j = 2 with i = 0, and the message names those two as the user wrote them.
    found[j] = PlatformFileIdentity(files[j], &seen[j].first, &seen[j].second);
    for (std::size_t i = 0; found[j] && i < j; ++i)
      if (found[i] && seen[i] == seen[j])
        throw Error(UsageError, "Main",
                    plan.distinctOption + ": " + Quoted(files[i]) + " and " + Quoted(files[j]) +
                        " are the same file, whose pairs would be tested twice; give each file "
                        "once");
  }
}

}  // namespace

// The checks run in a fixed order and the first that fails throws: output against inputs, each
// output by itself, output against output, then the distinct files. Nothing is opened for writing
// here, so a refusal leaves the outputs as they were.
void CheckOutputFiles(const FilePlan& plan) {
  std::vector<NamedOutput> outputs;
  for (const auto& [option, name] : plan.outputs)
    if (!name.empty() && name != "-")
      outputs.push_back({&option, &name, PlatformInspectOutput(name)});
  // An input first: that says more than the words on a file that may not be written.
  for (const NamedOutput& output : outputs) {
    // Only a file that exists can also be an input. The comparison is by device and inode rather
    // than by name, so another path or a hard link to the same input is caught too.
    if (output.target.kind != PlatformOutputTarget::RegularFile) continue;
    for (const auto& [role, name] : plan.inputs) {
      std::uint64_t device = 0, inode = 0;
      if (PlatformFileIdentity(name, &device, &inode) && device == output.target.device &&
          inode == output.target.inode)
        throw Error(UsageError, "Main",
                    *output.option + " " + Quoted(*output.name) + " is " + role + " " +
                        Quoted(name) + "; an output may not replace an input, name another file");
    }
  }
  for (const NamedOutput& output : outputs) {
    std::string refusal = Refusal(output);
    if (!refusal.empty()) throw Error(UsageError, "Main", refusal);
  }
  // Device, inode and leaf must all agree. Two outputs that do not exist yet can clash as well,
  // which is why IsFile accepts Absent; streams are left out, since both outputs may go to the
  // same device.
  if (outputs.size() == 2 && IsFile(outputs[0].target) && IsFile(outputs[1].target) &&
      outputs[0].target.device == outputs[1].target.device &&
      outputs[0].target.inode == outputs[1].target.inode &&
      outputs[0].target.leaf == outputs[1].target.leaf)
    throw Error(UsageError, "Main",
                *outputs[0].option + " " + Quoted(*outputs[0].name) + " and " + *outputs[1].option +
                    " " + Quoted(*outputs[1].name) +
                    " name the same file; give each output a file of its own");
  CheckDistinctFiles(plan);
}

// The text goes straight to its destination, with no new file in between, so a failure midway
// leaves whatever was already sent.
void WriteStream(const std::string& name, const std::string& text, const std::string& what) {
  int error = 0;
  if (name == "-") {
    if (!WriteAll(StandardOutputHandle, text, &error))
      throw Error(error, "Main",
                  "cannot write " + what + " to standard output: " + SystemWords(error));
    return;
  }
  int handle = PlatformCreateForWriting(name.c_str(), &error);
  if (handle < 0)
    throw Error(error, "Main",
                "cannot open " + what + " " + Quoted(name) + ": " + SystemWords(error));
  bool written = WriteAll(handle, text, &error);
  // The reason for a failed write is put into words before the close, and the close reports into a
  // variable of its own, so that it cannot replace the first error.
  std::string words = written ? "" : SystemWords(error);
  // A write-back the system could not finish shows only at the close.
  int closeError = 0;
  // The close stands first in the condition, so the handle is given back even after a failed
  // write; its own failure counts only when the write had succeeded.
  if (PlatformClose(handle, &closeError) != 0 && written) {
    written = false;
    error = closeError;
    words = SystemWords(error);
  }
  if (!written)
    throw Error(error, "Main", "cannot write " + what + " " + Quoted(name) + ": " + words);
}

namespace {

// What a file to replace has become since the run began, when that is no longer a file.
void CheckStillAFile(const OutputText& output, const PlatformOutputTarget& target) {
  int code = 0;
  std::string words;
  switch (target.kind) {
    case PlatformOutputTarget::Absent:
    case PlatformOutputTarget::RegularFile:
    case PlatformOutputTarget::Stream:
      // Unlike Refusal, this does not look at folderWritable. The codes chosen in the other cases
      // are all ones that ErrorKind sorts as FileError.
      if (target.writable) return;
      code = AccessDenied;
      words = target.problem;
      break;
    case PlatformOutputTarget::Folder:
      code = AccessDenied;
      words = "it is a folder";
      break;
    case PlatformOutputTarget::DanglingLink:
      code = FileNotFound;
      words = "it is a link to a file that does not exist";
      break;
    case PlatformOutputTarget::NoFolder:
      code = PathNotFound;
      words = target.problem;
      break;
    case PlatformOutputTarget::Unreachable:
      code = GeneralFailure;
      words = target.problem;
      break;
  }
  throw Error(code, "Main",
              "cannot write " + output.what + " " + Quoted(output.name) + ": " + words);
}

// One output on its way to being replaced. `done` turns true only after the rename, and until then
// the replacement must be abandoned if the run fails. The OutputText is borrowed from the caller's
// list.
struct Staged {
  const OutputText* output;
  PlatformReplacement replacement;
  bool done = false;
};

// A failure here leaves the clean-up to WriteOutputs, whose handler abandons each entry not yet
// done. That includes one for which PlatformBeginReplacement itself failed.
void Stage(const OutputText& output, const PlatformOutputTarget& target, Staged& staged) {
  int error = 0;
  staged.output = &output;
  if (!PlatformBeginReplacement(target, staged.replacement, &error))
    throw Error(
        error, "Main",
        "cannot write " + output.what + " " + Quoted(output.name) + ": " + SystemWords(error));
  if (!WriteAll(staged.replacement.handle, output.text, &error))
    throw Error(
        error, "Main",
        "cannot write " + output.what + " " + Quoted(output.name) + ": " + SystemWords(error));
}

void Replace(Staged& staged) {
  int error = 0;
  if (!PlatformFinishReplacement(staged.replacement, &error))
    throw Error(error, "Main",
                "cannot write " + staged.output->what + " " + Quoted(staged.output->name) + ": " +
                    SystemWords(error));
  staged.done = true;
}

}  // namespace

// Two phases: every file is staged in full before the first is renamed, so a full disk on the
// second output is met while the first is still untouched.
void WriteOutputs(const std::vector<OutputText>& outputs, const std::atomic<bool>& interrupt) {
  std::vector<Staged> staged;
  // At most one entry is added for each output, so the vector never has to move entries that
  // already hold a replacement.
  staged.reserve(outputs.size());
  std::vector<const OutputText*> streamed;
  try {
    for (const OutputText& output : outputs) {
      if (output.name == "-") {
        streamed.push_back(&output);
        continue;
      }
      // Looked at again: the run may have taken hours.
      PlatformOutputTarget target = PlatformInspectOutput(output.name);
      CheckStillAFile(output, target);
      if (target.kind == PlatformOutputTarget::Stream) {
        streamed.push_back(&output);
        continue;
      }
      // The entry joins the list before it is staged; otherwise a failure inside Stage would leave
      // a new file that the handler below does not know of.
      staged.emplace_back();
      Stage(output, target, staged.back());
    }
    // This is the last point at which an interrupt is heeded. Once the renames begin they run
    // through, so that an interrupt cannot leave one output new and the other old.
    if (interrupt.load()) throw Error(KeyboardInterrupt, "Main", "interrupted");
    for (Staged& s : staged) Replace(s);
  } catch (...) {
    // Outputs already renamed stay as they are; only the new files still waiting are dropped.
    for (Staged& s : staged)
      if (!s.done) PlatformAbandonReplacement(s.replacement);
    throw;
  }
  // Streams come last because what has gone to a pipe or a terminal cannot be taken back: if a
  // file fails, nothing has been sent yet.
  for (const OutputText* output : streamed) WriteStream(output->name, output->text, output->what);
}

namespace {

// Why the file may not be replaced whole, or nothing.
std::string WholeRefusal(const PlatformOutputTarget& t) {
  // The cases are those of Refusal, with two differences: a stream is refused here, and the words
  // leave out the file's name because the caller puts it in front.
  switch (t.kind) {
    case PlatformOutputTarget::Folder:
      return "it is a folder";
    case PlatformOutputTarget::Stream:
      return "it is not a regular file (a device, a pipe or a socket)";
    case PlatformOutputTarget::DanglingLink:
      return "it is a link to a file that does not exist";
    case PlatformOutputTarget::NoFolder:
    case PlatformOutputTarget::Unreachable:
      return t.problem;
    case PlatformOutputTarget::Absent:
    case PlatformOutputTarget::RegularFile:
      if (!t.writable) return t.problem;
      if (!t.folderWritable)
        return "its folder " + Quoted(t.folder) + " takes no new file (" + t.problem +
               "), and the file is replaced by a new one made there first";
      return "";
  }
  return t.problem;
}

// Failures come back as false with words in *problem, not as an Error, so this function must
// abandon the replacement itself when the write fails.
bool WriteWhole(const PlatformOutputTarget& target, const std::string& bytes,
                std::string* problem) {
  PlatformReplacement replacement;
  int error = 0;
  if (!PlatformBeginReplacement(target, replacement, &error)) {
    *problem = SystemWords(error);
    return false;
  }
  if (!WriteAll(replacement.handle, bytes, &error)) {
    // Removed before the words are formed, which may want memory there is not.
    PlatformAbandonReplacement(replacement);
    *problem = SystemWords(error);
    return false;
  }
  if (!PlatformFinishReplacement(replacement, &error)) {
    *problem = SystemWords(error);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFileWhole(const std::string& name, const std::string& bytes, std::string* problem) {
  try {
    const PlatformOutputTarget target = PlatformInspectOutput(name);
    *problem = WholeRefusal(target);
    if (!problem->empty()) return false;
    // A file-size limit is then a failed write, with the new file removed, not a signal that
    // ends the process and leaves it behind.
    struct Held {
      // The destructor gives the signal back on each way out, including a bad_alloc on its way to
      // the handler below. A refused name has already returned by then and never touches the
      // signal.
      Held() { PlatformHoldFileSizeSignal(); }
      ~Held() { PlatformReleaseFileSizeSignal(); }
    } held;
    return WriteWhole(target, bytes, problem);
  } catch (const std::bad_alloc&) {
    *problem = "not enough memory";
    return false;
  }
}

}  // namespace procrustes
