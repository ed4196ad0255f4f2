// The Python module's compiled half: the library's calls, with the GIL released and Ctrl-C heard.
//
// It converts and forwards, nothing more: every number comes from the library,
// as Extended, and goes back to Python as numpy.longdouble with the same bits.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "library/data_file.h"
#include "library/json.h"
#include "library/procrustes.h"

namespace py = pybind11;

namespace procrustes {
namespace {

using ExtendedArray = py::array_t<Extended, py::array::c_style>;

// How often a waiting call looks for Ctrl-C: half the 0.1 s a user may wait.
constexpr auto SignalPoll = std::chrono::milliseconds(50);

Configuration ConfigurationOf(const ExtendedArray& values, const std::string& name) {
  if (values.ndim() != 2) throw py::value_error("a configuration is a 2-D array");
  Configuration c;
  c.rows = static_cast<int>(values.shape(0));
  c.columns = static_cast<int>(values.shape(1));
  c.values.assign(values.data(), values.data() + values.size());
  c.name = name;
  return c;
}

ExtendedArray ArrayOf(const std::vector<Extended>& values, std::vector<py::ssize_t> shape) {
  ExtendedArray array(shape);
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

ExtendedArray ScalarOf(Extended value) {
  ExtendedArray array(std::vector<py::ssize_t>{});
  *array.mutable_data() = value;
  return array;
}

// Runs work on a thread of its own, the GIL released, while this thread looks
// for a signal every SignalPoll: Python runs its handlers only on the main
// thread, and only when asked. A handler that raises (Ctrl-C's
// KeyboardInterrupt) sets the library's interrupt flag, and its exception is
// the call's once the work has stopped.
template <typename Result>
Result RunHearingSignals(const std::function<Result(const std::atomic<bool>*)>& work) {
  std::atomic<bool> interrupt{false};
  std::packaged_task<Result()> task([&] { return work(&interrupt); });
  std::future<Result> done = task.get_future();
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  {
    py::gil_scoped_release release;
    std::thread worker(std::move(task));
    while (done.wait_for(SignalPoll) != std::future_status::ready) {
      if (interrupt.load()) continue;
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&type, &value, &traceback);
        interrupt = true;
      }
    }
    worker.join();
  }
  if (type != nullptr) {
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
  }
  return done.get();
}

py::dict DictOf(const AnalysisResult& r) {
  const auto n = static_cast<py::ssize_t>(r.n), p = static_cast<py::ssize_t>(r.p);
  py::dict d;
  d["n"] = r.n;
  d["p"] = r.p;
  d["rotation"] = ArrayOf(r.rotation, {p, p});
  d["reference"] = ArrayOf(r.reference, {n, p});
  d["rotated"] = ArrayOf(r.rotated, {n, p});
  d["residuals"] = ArrayOf(r.residuals, {n, p});
  d["observation_residuals"] = ArrayOf(r.observationResiduals, {n});
  d["S"] = ScalarOf(r.s);
  d["rss"] = ScalarOf(r.rss);
  d["m12"] = ScalarOf(r.m12);
  d["p_value"] = ScalarOf(r.probability);
  d["p_fraction"] = r.pValue;
  d["as_good"] = r.asGood;
  d["arrangements"] = r.permutations;
  d["seed"] = r.seed;
  if (!r.statistics.empty())
    d["statistics"] = ArrayOf(r.statistics, {static_cast<py::ssize_t>(r.statistics.size())});
  else
    d["statistics"] = py::none();
  d["warnings"] = r.warnings;
  d["results_text"] = py::bytes(r.resultsText);
  return d;
}

// The options every entry shares, as Python passes them.
AnalysisRequest RequestOf(std::int32_t arrangements, std::uint32_t seed, int threads,
                          bool distribution, bool rotationOnly, std::vector<std::string> strata) {
  AnalysisRequest request;
  request.permutations = arrangements;
  request.seed = seed;
  request.threads = threads;
  request.distribution = distribution;
  request.rotationOnly = rotationOnly;
  request.strata = std::move(strata);
  return request;
}

py::dict AnalyzeArrays(const ExtendedArray& reference, const ExtendedArray& target,
                       std::int32_t arrangements, std::uint32_t seed, int threads,
                       bool distribution, bool rotationOnly, std::vector<std::string> strata,
                       const std::string& referenceName, const std::string& targetName,
                       bool resultsText, std::int64_t countedAsGood) {
  AnalysisRequest request =
      RequestOf(arrangements, seed, threads, distribution, rotationOnly, std::move(strata));
  request.reference = ConfigurationOf(reference, referenceName);
  request.target = ConfigurationOf(target, targetName);
  request.resultsText = resultsText;
  request.countedAsGood = countedAsGood;
  double seconds = 0;
  std::function<AnalysisResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        request.interrupt = interrupt;
        auto started = std::chrono::steady_clock::now();
        AnalysisResult r = procrustes::Analyze(request);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return r;
      };
  AnalysisResult result = RunHearingSignals(work);
  py::dict d = DictOf(result);
  // The library's own time, for the benchmark of what the binding adds.
  d["library_seconds"] = seconds;
  d["rotation_only"] = result.rotationOnly;
  d["turned"] = result.turned;
  return d;
}

py::dict AnalyzeSliceOfArrays(const ExtendedArray& reference, const ExtendedArray& target,
                              std::int32_t arrangements, std::uint32_t seed, int threads,
                              bool distribution, bool rotationOnly, std::vector<std::string> strata,
                              std::int32_t first, std::int32_t last) {
  AnalysisRequest request =
      RequestOf(arrangements, seed, threads, distribution, rotationOnly, std::move(strata));
  request.reference = ConfigurationOf(reference, "");
  request.target = ConfigurationOf(target, "");
  std::function<ArrangementSlice(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        request.interrupt = interrupt;
        return procrustes::AnalyzeSlice(request, first, last);
      };
  ArrangementSlice slice = RunHearingSignals(work);
  py::dict d;
  d["first"] = slice.first;
  d["last"] = slice.last;
  d["as_good"] = slice.asGood;
  d["observed"] = ScalarOf(slice.observed);
  d["statistics"] = ArrayOf(slice.statistics, {static_cast<py::ssize_t>(slice.statistics.size())});
  d["warnings"] = slice.warnings;
  return d;
}

py::dict AnalyzePairsOfArrays(const std::vector<ExtendedArray>& configurations,
                              std::int32_t arrangements, std::uint32_t seed, int threads,
                              bool rotationOnly, std::vector<std::string> strata) {
  AnalysisRequest options =
      RequestOf(arrangements, seed, threads, false, rotationOnly, std::move(strata));
  std::vector<Configuration> inputs;
  for (const ExtendedArray& c : configurations) inputs.push_back(ConfigurationOf(c, ""));
  std::function<PairsResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        options.interrupt = interrupt;
        return procrustes::AnalyzePairs(inputs, options);
      };
  PairsResult result = RunHearingSignals(work);
  py::list pairs;
  for (const PairResult& pair : result.pairs) {
    py::dict d;
    d["reference"] = pair.reference;
    d["target"] = pair.target;
    d["S"] = ScalarOf(pair.r);
    d["rss"] = ScalarOf(pair.rss);
    d["m12"] = ScalarOf(pair.m12);
    d["p_value"] = ScalarOf(pair.probability);
    d["as_good"] = pair.asGood;
    d["p_holm"] = ScalarOf(pair.holm);
    d["p_bh"] = ScalarOf(pair.benjaminiHochberg);
    d["p_fraction"] = pair.pValue;
    d["p_holm_fraction"] = pair.pHolm;
    d["p_bh_fraction"] = pair.pBenjaminiHochberg;
    d["warnings"] = pair.warnings;
    pairs.append(d);
  }
  const auto k = static_cast<py::ssize_t>(result.count);
  py::dict d;
  d["pairs"] = pairs;
  d["m12"] = ArrayOf(result.m12, {k, k});
  return d;
}

py::tuple Adjust(const ExtendedArray& probabilities) {
  std::vector<Extended> p(probabilities.data(), probabilities.data() + probabilities.size());
  const auto m = static_cast<py::ssize_t>(p.size());
  return py::make_tuple(ArrayOf(HolmAdjusted(p), {m}), ArrayOf(BenjaminiHochbergAdjusted(p), {m}));
}

DataFormat FormatNamed(const std::string& name) {
  if (name == "csv") return DataFormat::Csv;
  if (name == "tsv") return DataFormat::Tsv;
  if (name == "csv2") return DataFormat::Csv2;
  if (name == "blank") return DataFormat::Blank;
  if (name == "detect") return DataFormat::Detect;
  throw py::value_error(
      "format must be \"detect\", \"csv\", \"csv2\", \"tsv\" or \"blank\", not \"" + name + "\"");
}

// None: found from the file; True or False: as the caller says.
Presence PresenceOf(const py::object& choice) {
  if (choice.is_none()) return Presence::Detect;
  return choice.cast<bool>() ? Presence::Yes : Presence::No;
}

// Text the library copied from the system (a path) as os.fsdecode takes the
// same bytes, so that it names the file again through os.fsencode.
py::str FileSystemText(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Words that may hold a path or a value of any bytes: readable, never a decoding error.
py::str ReadableText(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()),
                                        "backslashreplace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::dict DictOfConfiguration(const Configuration& c, const DataFileLayout& layout) {
  py::dict d;
  d["values"] = ArrayOf(c.values, {c.rows, c.columns});
  d["row_names"] = c.rowNames;
  d["column_names"] = c.columnNames;
  d["file"] = FileSystemText(c.name);
  d["format"] = std::string(DataFormatName(layout.format));
  d["row_lines"] = layout.rowLines;
  return d;
}

// path: the bytes of the name (os.fsencode), which the system takes as they are.
py::dict ReadDataFileForPython(const py::bytes& path, const std::string& format,
                               const py::object& header, const py::object& rowNames) {
  DataFileOptions options;
  options.format = FormatNamed(format);
  options.header = PresenceOf(header);
  options.rowNames = PresenceOf(rowNames);
  const std::string name = path;
  Configuration c;
  DataFileLayout layout;
  {
    py::gil_scoped_release release;
    c = ReadDataFile(name, options, &layout);
  }
  return DictOfConfiguration(c, layout);
}

// Two files of one analysis: the library's test that they hold the same
// observations, and the row names to carry.
std::vector<std::string> MatchDataFilesForPython(const py::dict& reference,
                                                 const py::dict& target) {
  Configuration x, y;
  DataFileLayout xl, yl;
  for (auto [d, c, l] : {std::tuple{&reference, &x, &xl}, std::tuple{&target, &y, &yl}}) {
    ExtendedArray values = (*d)["values"].cast<ExtendedArray>();
    *c = ConfigurationOf(
        values, py::module_::import("os").attr("fsencode")((*d)["file"]).cast<std::string>());
    c->rowNames = (*d)["row_names"].cast<std::vector<std::string>>();
    c->columnNames = (*d)["column_names"].cast<std::vector<std::string>>();
    l->rowLines = (*d)["row_lines"].cast<std::vector<int>>();
    l->format = FormatNamed((*d)["format"].cast<std::string>());
    l->rowNames = !c->rowNames.empty();
  }
  return MatchDataFiles(x, y, &xl, &yl);
}

std::vector<Extended> ValuesOf(const py::handle& array) {
  ExtendedArray a = py::reinterpret_borrow<py::object>(array).cast<ExtendedArray>();
  return std::vector<Extended>(a.data(), a.data() + a.size());
}

// The command line's document of an analysis, from the figures a Result keeps.
std::string ResultsJsonOf(const py::dict& inputs, const py::dict& raw) {
  AnalysisRequest request;
  request.reference.name = inputs["reference_file"].cast<std::string>();
  request.target.name = inputs["target_file"].cast<std::string>();
  request.reference.columnNames = inputs["reference_columns"].cast<std::vector<std::string>>();
  request.target.columnNames = inputs["target_columns"].cast<std::vector<std::string>>();
  request.permutations = inputs["arrangements"].cast<std::int32_t>();
  request.seed = inputs["seed"].cast<std::uint32_t>();
  request.distribution = inputs["distribution"].cast<bool>();
  request.rotationOnly = inputs["rotation_only"].cast<bool>();
  request.strata = inputs["strata"].cast<std::vector<std::string>>();
  AnalysisResult result;
  result.n = raw["n"].cast<int>();
  result.p = raw["p"].cast<int>();
  result.rotation = ValuesOf(raw["rotation"]);
  result.reference = ValuesOf(raw["reference"]);
  result.rotated = ValuesOf(raw["rotated"]);
  result.residuals = ValuesOf(raw["residuals"]);
  result.observationResiduals = ValuesOf(raw["observation_residuals"]);
  result.s = ValuesOf(raw["S"])[0];
  result.rss = ValuesOf(raw["rss"])[0];
  result.m12 = ValuesOf(raw["m12"])[0];
  result.probability = ValuesOf(raw["p_value"])[0];
  result.rotationOnly = raw["rotation_only"].cast<bool>();
  result.turned = raw["turned"].cast<int>();
  result.asGood = raw["as_good"].cast<std::int64_t>();
  result.permutations = raw["arrangements"].cast<std::int32_t>();
  result.seed = raw["seed"].cast<std::uint32_t>();
  if (!raw["statistics"].is_none()) result.statistics = ValuesOf(raw["statistics"]);
  return ResultsJson(request, result, inputs["row_names"].cast<std::vector<std::string>>(),
                     raw["warnings"].cast<std::vector<std::string>>());
}

// Error becomes the Python exception that procrustes/__init__.py builds for
// its code, so the classes live in Python, where Dask can pickle them.
void TranslateError(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Error& e) {
    py::object factory = py::module_::import("procrustes._procrustes").attr("_error_factory");
    py::object exception = factory(e.code, e.procedure, ReadableText(e.message), e.warnings);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  }
}

}  // namespace
}  // namespace procrustes

PYBIND11_MODULE(_procrustes, m) {
  m.doc() = "The compiled half of the procrustes package: use `import procrustes`.";
  m.attr("_error_factory") = py::none();
  py::register_exception_translator(&procrustes::TranslateError);
  m.def("analyze", &procrustes::AnalyzeArrays, py::arg("reference"), py::arg("target"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("distribution"),
        py::arg("rotation_only"), py::arg("strata"), py::arg("reference_name"),
        py::arg("target_name"), py::arg("results_text"), py::arg("counted_as_good") = -1,
        "The library's Analyze on two longdouble configurations; a dict of the results.\n"
        "counted_as_good >= 0: the test's count, summed over slices made elsewhere.");
  m.def("analyze_slice", &procrustes::AnalyzeSliceOfArrays, py::arg("reference"), py::arg("target"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("distribution"),
        py::arg("rotation_only"), py::arg("strata"), py::arg("first"), py::arg("last"),
        "The library's AnalyzeSlice: arrangements first .. last of a test.");
  m.def("analyze_pairs", &procrustes::AnalyzePairsOfArrays, py::arg("configurations"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("rotation_only"),
        py::arg("strata"), "The library's AnalyzePairs: every pair i < j.");
  m.def("adjust", &procrustes::Adjust, py::arg("probabilities"),
        "(Holm, Benjamini-Hochberg) adjustments of longdouble probabilities.");
  m.def("read_data_file", &procrustes::ReadDataFileForPython, py::arg("path"), py::arg("format"),
        py::arg("header") = py::none(), py::arg("row_names") = py::none(),
        "The program's reader of blank-separated, CSV, CSV2 and TSV files.");
  m.def("match_data_files", &procrustes::MatchDataFilesForPython, py::arg("reference"),
        py::arg("target"), "The library's check that two files hold the same observations.");
  m.def("results_json", &procrustes::ResultsJsonOf, py::arg("inputs"), py::arg("raw"),
        "The command line's JSON document of an analysis.");
}
