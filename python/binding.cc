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
#include <utility>
#include <vector>

#include "driver/configuration_reader.h"
#include "library/procrustes.h"
#include "matrix/storage.h"
#include "runtime/call_guard.h"
#include "runtime/text_file.h"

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

py::dict AnalyzeArrays(const ExtendedArray& reference, const ExtendedArray& target,
                       std::int32_t arrangements, std::uint32_t seed, int threads, bool distribution,
                       const std::string& referenceName, const std::string& targetName) {
  AnalysisRequest request;
  request.reference = ConfigurationOf(reference, referenceName);
  request.target = ConfigurationOf(target, targetName);
  request.permutations = arrangements;
  request.seed = seed;
  request.threads = threads;
  request.distribution = distribution;
  std::function<AnalysisResult(const std::atomic<bool>*)> work =
      [&request](const std::atomic<bool>* interrupt) {
        request.interrupt = interrupt;
        return procrustes::Analyze(request);
      };
  AnalysisResult result = RunHearingSignals(work);
  return DictOf(result);
}

// The dialogue's reader on a file of n rows of p values; n and p come from the
// caller, as they come from the dialogue's answers.
ExtendedArray ReadDialogueFile(const std::string& path, int n, int p) {
  if (n < 1 || p < 1 || n > MaxMatrixColumns || p > MaxMatrixColumns)
    throw py::value_error("a dialogue file holds 1 to 6552 rows of 1 to 6552 values");
  const auto rows = static_cast<std::int16_t>(n), columns = static_cast<std::int16_t>(p);
  std::vector<Extended> values;
  CallState state;
  {
    py::gil_scoped_release release;
    GuardedCall(state, [&] {
      Matrix x, y;
      AllocMatrix(x, rows, columns);
      AllocMatrix(y, rows, columns);
      PendingIoError = 0;
      ReadConfigurations(path, path, rows, columns, x, y);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= p; ++j) values.push_back(x[i][j]);
      FreeMatrix(x, rows, columns);
      FreeMatrix(y, rows, columns);
    });
  }
  return ArrayOf(values, {n, p});
}

// Error becomes the Python exception that procrustes/__init__.py builds for
// its code, so the classes live in Python, where Dask can pickle them.
void TranslateError(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Error& e) {
    py::object factory = py::module_::import("procrustes._procrustes").attr("_error_factory");
    py::object exception = factory(e.code, e.procedure, e.message);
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
        py::arg("reference_name"), py::arg("target_name"),
        "The library's Analyze on two longdouble configurations; a dict of the results.");
  m.def("read_dialogue_file", &procrustes::ReadDialogueFile, py::arg("path"), py::arg("n"),
        py::arg("p"), "n rows of p values read as the dialogue reads them, as longdouble.");
}
