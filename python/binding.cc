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
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/data_file.h"
#include "library/error_codes.h"
#include "library/fit_file.h"
#include "library/json.h"
#include "library/polled_call.h"
#include "library/procrustes.h"
#include "library/quartiles.h"
#include "library/request_options.h"
#include "library/scaled_fit.h"
#include "library/slices.h"
#include "library/warnings.h"

namespace py = pybind11;

namespace procrustes {
namespace {

using ExtendedArray = py::array_t<Extended, py::array::c_style>;

// A float64 or longdouble array in the machine's byte order, aligned, whose
// strides are whole elements: read by the library where it lies.
template <typename T>
bool Viewable(const py::array& values) {
  // The element type must match exactly. A byte-swapped array of doubles is a different dtype and
  // fails here, so it takes the copying path in ConfigurationOf.
  if (!py::isinstance<py::array_t<T>>(values)) return false;
  // Reading a T through a misaligned pointer is undefined in C++, so such an array must be copied
  // first.
  if (reinterpret_cast<std::uintptr_t>(values.data()) % alignof(T) != 0) return false;
  // ViewOfArray divides the strides by the element size, so a remainder would be lost: a field of
  // packed 12-byte records has a stride of 12, which would become 1 double and point at the wrong
  // bytes.
  for (py::ssize_t k = 0; k < values.ndim(); ++k)
    if (values.strides(k) % static_cast<py::ssize_t>(sizeof(T)) != 0) return false;
  return true;
}

// Call it only on a 2-D array for which Viewable<T> held. It borrows the array's memory and takes
// no reference to it, so the Python object has to stay alive for as long as the view is read.
template <typename T>
ArrayView ViewOfArray(const py::array& values, ArrayView::Element element) {
  ArrayView view;
  view.data = values.data();
  view.element = element;
  // NumPy gives strides in bytes and the view counts elements. A 500 x 3 array of doubles in C
  // order has strides 24 and 8, which become 3 and 1; in Fortran order they are 8 and 4000, which
  // become 1 and 500. Both layouts are therefore read without a copy.
  view.rowStride = values.strides(0) / static_cast<py::ssize_t>(sizeof(T));
  view.columnStride = values.strides(1) / static_cast<py::ssize_t>(sizeof(T));
  return view;
}

// The array as the library reads it, without a copy where it can; it must outlive the call.
Configuration ConfigurationOf(const py::array& values, const std::string& name) {
  // Checked before anything else, because the shape and strides of axes 0 and 1 are read below and
  // a 1-D array has no axis 1.
  if (values.ndim() != 2) throw py::value_error("a configuration is a 2-D array");
  Configuration c;
  c.rows = static_cast<int>(values.shape(0));
  c.columns = static_cast<int>(values.shape(1));
  if (Viewable<double>(values))
    c.view = ViewOfArray<double>(values, ArrayView::Element::Doubles);
  else if (Viewable<Extended>(values))
    c.view = ViewOfArray<Extended>(values, ArrayView::Element::Extendeds);
  else {
    // Copied once: what the package passes is viewable, but an array Dask
    // rebuilt on a worker from its frames may lie unaligned.
    ExtendedArray copy = ExtendedArray::ensure(values);
    if (!copy) throw py::error_already_set();
    // The copy is in C order, so its values run row by row as the values vector holds them. The
    // configuration now owns its numbers and no longer depends on the caller's array.
    c.values.assign(copy.data(), copy.data() + copy.size());
  }
  c.name = name;
  return c;
}

// Copies the values into a new array that Python owns, so later changes there do not reach the
// library's result. The product of the shape must equal the number of values: the copy runs over
// the whole vector and does not look at the shape.
ExtendedArray ArrayOf(const std::vector<Extended>& values, std::vector<py::ssize_t> shape) {
  ExtendedArray array(shape);
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// An empty shape makes a 0-dimensional array with one element. It carries the Extended as it is,
// where a Python float would hold only a double. ValuesOf(...)[0] reads it back.
ExtendedArray ScalarOf(Extended value) {
  ExtendedArray array(std::vector<py::ssize_t>{});
  *array.mutable_data() = value;
  return array;
}

// The library's polled call with the GIL released: Python runs its signal
// handlers only on the main thread, and only when asked. A handler that raises
// (Ctrl-C's KeyboardInterrupt) stops the work, and its exception is the call's.
template <typename Result>
Result RunHearingSignals(const std::function<Result(const std::atomic<bool>*)>& work) {
  // Declared outside the block below, so that it outlives the release of the GIL. Result must
  // therefore be default constructible.
  Result result;
  std::exception_ptr failure;
  // The pending Python exception, carried from the polling callback to the end of the call. All
  // three stay null unless a signal handler raised.
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  {
    // From here to the end of the block no Python object may be touched, except inside the
    // callback that takes the GIL back. The work reads array memory through plain pointers, and
    // the caller's arguments keep those arrays alive.
    py::gil_scoped_release release;
    try {
      // The first callable does the work and receives the flag that tells it to stop; the second
      // is polled meanwhile and returns true to ask for that stop.
      RunPolled([&](const std::atomic<bool>* interrupt) { result = work(interrupt); },
                [&] {
                  // PyErr_CheckSignals and PyErr_Fetch both need the GIL, which is held only for
                  // the length of one poll.
                  py::gil_scoped_acquire gil;
                  if (PyErr_CheckSignals() == 0) return false;
                  // Moves the exception out of the interpreter's error indicator and into the
                  // three pointers, which now own the references. Left in the indicator, it would
                  // stand while the GIL is released again and other Python threads run.
                  PyErr_Fetch(&type, &value, &traceback);
                  return true;
                });
    } catch (...) {
      // Held back rather than let through, so that the signal's exception can be preferred below:
      // work that is told to stop may itself end by throwing.
      failure = std::current_exception();
    }
  }
  // Tested before the failure of the work, so that Ctrl-C reaches the caller as KeyboardInterrupt
  // and not as the error of a stopped computation.
  if (type != nullptr) {
    // PyErr_Restore takes back the three references, so none is released here. The throw then
    // picks up the exception from the indicator and hands it to pybind11.
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
  }
  // Rethrown only after the block has ended, with the GIL held again, because turning the
  // exception into a Python one creates Python objects.
  if (failure) std::rethrow_exception(failure);
  return result;
}

// One analysis as the library gave it, and what its JSON document tells of the
// request (the files' names, the columns, the options) and of the rows.
struct Analysis {
  AnalysisRequest request;  // no values: the figures are the result's
  AnalysisResult result;
  // Empty until describe sets them or a pickle brings them back; the entry points that make an
  // Analysis do not fill them.
  std::vector<std::string> rowNames;
  double librarySeconds = 0;  // the library's own time, for the benchmark of what the binding adds
};

// Python gets None, not an array of length 0, when the result holds no statistics.
py::object StatisticsOf(const AnalysisResult& r) {
  if (r.statistics.empty()) return py::none();
  return ArrayOf(r.statistics, {static_cast<py::ssize_t>(r.statistics.size())});
}

// What a pickle of an Analysis holds: every field, the Extended ones as their arrays.
py::tuple StateOf(const Analysis& a) {
  // AnalysisOfState reads these tuples by position, so a field added, dropped or moved here must
  // change there too. The file names and the results text travel as bytes, because they need not
  // be valid UTF-8.
  const AnalysisResult& r = a.result;
  const AnalysisRequest& q = a.request;
  // The rotation is p x p and the three tables are n x p. For n = 50 and p = 2 that is 4 values
  // against 100 in each table.
  const auto n = static_cast<py::ssize_t>(r.n), p = static_cast<py::ssize_t>(r.p);
  return py::make_tuple(
      py::make_tuple(r.n, r.p, ArrayOf(r.rotation, {p, p}), ArrayOf(r.reference, {n, p}),
                     ArrayOf(r.rotated, {n, p}), ArrayOf(r.residuals, {n, p}),
                     ArrayOf(r.observationResiduals, {n}),
                     ArrayOf({r.r, r.rss, r.m12, r.probability}, {4}), r.pValue, r.asGood,
                     r.arrangements, r.seed, r.rotationOnly, r.turned,
                     ArrayOf(r.statistics, {static_cast<py::ssize_t>(r.statistics.size())}),
                     r.warnings, py::bytes(r.resultsText)),
      py::make_tuple(py::bytes(q.reference.name), py::bytes(q.target.name), q.reference.columnNames,
                     q.target.columnNames, q.arrangements, q.seed, q.distribution, q.rotationOnly,
                     q.strata),
      a.rowNames, a.librarySeconds);
}

// Flattens any array to a vector in row order, converting it to Extended in C order if it is not
// so already. A 0-dimensional array gives one value, which is why callers can write ValuesOf(x)[0]
// for a scalar.
std::vector<Extended> ValuesOf(const py::handle& array) {
  ExtendedArray a = py::reinterpret_borrow<py::object>(array).cast<ExtendedArray>();
  return std::vector<Extended>(a.data(), a.data() + a.size());
}

// The inverse of StateOf for an Analysis: each index is the position at which StateOf stored the
// field. An entry of the wrong type makes its cast throw, so no half-filled Analysis is returned.
Analysis AnalysisOfState(const py::tuple& state) {
  Analysis a;
  py::tuple r = state[0].cast<py::tuple>(), q = state[1].cast<py::tuple>();
  AnalysisResult& result = a.result;
  result.n = r[0].cast<int>();
  result.p = r[1].cast<int>();
  result.rotation = ValuesOf(r[2]);
  result.reference = ValuesOf(r[3]);
  result.rotated = ValuesOf(r[4]);
  result.residuals = ValuesOf(r[5]);
  result.observationResiduals = ValuesOf(r[6]);
  // The four scalars share one array so that they keep their Extended bits. Their order is r, rss,
  // m12, probability, as StateOf wrote them.
  std::vector<Extended> figures = ValuesOf(r[7]);
  result.r = figures[0];
  result.rss = figures[1];
  result.m12 = figures[2];
  result.probability = figures[3];
  // pValue is a plain double and is stored as a Python float, apart from the Extended probability
  // above it.
  result.pValue = r[8].cast<double>();
  result.asGood = r[9].cast<std::int64_t>();
  result.arrangements = r[10].cast<std::int32_t>();
  result.seed = r[11].cast<std::uint32_t>();
  result.rotationOnly = r[12].cast<bool>();
  result.turned = r[13].cast<int>();
  result.statistics = ValuesOf(r[14]);
  result.warnings = r[15].cast<std::vector<std::string>>();
  // The string cast takes the bytes object as it is, without decoding, so the text comes back byte
  // for byte.
  result.resultsText = r[16].cast<std::string>();
  AnalysisRequest& request = a.request;
  request.reference.name = q[0].cast<std::string>();
  request.target.name = q[1].cast<std::string>();
  request.reference.columnNames = q[2].cast<std::vector<std::string>>();
  request.target.columnNames = q[3].cast<std::vector<std::string>>();
  request.arrangements = q[4].cast<std::int32_t>();
  request.seed = q[5].cast<std::uint32_t>();
  request.distribution = q[6].cast<bool>();
  request.rotationOnly = q[7].cast<bool>();
  request.strata = q[8].cast<std::vector<std::string>>();
  a.rowNames = state[2].cast<std::vector<std::string>>();
  a.librarySeconds = state[3].cast<double>();
  return a;
}

// The request an Analysis keeps: its options and names, not the values it read.
Analysis Kept(const AnalysisRequest& request, AnalysisResult result, double seconds) {
  // Called once the work has finished. It copies the request and then strips what belonged to the
  // call, so that the Analysis can outlive the arrays and the polling that produced it.
  Analysis a;
  a.request = request;
  // Filled only when ConfigurationOf had to copy an array. The result has its own tables, so the
  // inputs need not be kept a second time.
  a.request.reference.values.clear();
  a.request.target.values.clear();
  // The caller's arrays are not the Analysis's to keep.
  a.request.reference.view = ArrayView{};
  a.request.target.view = ArrayView{};
  // The flag was lent for the polled call, which has ended; a stored pointer to it could not be
  // followed later.
  a.request.interrupt = nullptr;
  a.request.countedAsGood = -1;
  a.result = std::move(result);
  a.librarySeconds = seconds;
  return a;
}

// The options every entry shares, as Python passes them.
AnalysisRequest RequestOf(std::int32_t arrangements, std::uint32_t seed, int threads,
                          bool distribution, bool rotationOnly, std::vector<std::string> strata) {
  // Sets only what the entry points have in common. The configurations, the design, the wish for
  // the results text and the interrupt flag keep their defaults until the caller sets them.
  AnalysisRequest request;
  request.arrangements = arrangements;
  request.seed = seed;
  request.threads = threads;
  request.distribution = distribution;
  request.rotationOnly = rotationOnly;
  request.strata = std::move(strata);
  return request;
}

// The design as the package checked it: within and plots_type by name, mirror
// and complete, grid (rows, columns) or None, plots (labels as text) or None.
procrustes::PermutationDesign DesignOf(const py::dict& d) {
  procrustes::PermutationDesign design;
  // An empty dict is the default of analyze's design argument and leaves the library's default
  // design. A dict that is not empty must have all the keys read below, since looking up a missing
  // one raises KeyError.
  if (d.empty()) return design;
  const std::string within = d["within"].cast<std::string>();
  // The last branch takes every other name, so a word that is none of the three becomes Free
  // without an error. The names have to be checked before they get here.
  design.within = within == "series" ? procrustes::WithinType::Series
                  : within == "grid" ? procrustes::WithinType::Grid
                  : within == "none" ? procrustes::WithinType::None
                                     : procrustes::WithinType::Free;
  const std::string plotsType = d["plots_type"].cast<std::string>();
  // Works like within above: what is neither series nor none is taken as Free.
  design.plotsType = plotsType == "series" ? procrustes::PlotsType::Series
                     : plotsType == "none" ? procrustes::PlotsType::None
                                           : procrustes::PlotsType::Free;
  design.mirror = d["mirror"].cast<bool>();
  design.complete = d["complete"].cast<bool>();
  // With None the grid's dimensions stay at their defaults. Otherwise the pair is rows first, so
  // (4, 6) means 4 rows and 6 columns.
  if (!d["grid"].is_none()) {
    const auto grid = d["grid"].cast<std::pair<int, int>>();
    design.gridRows = grid.first;
    design.gridColumns = grid.second;
  }
  if (!d["plots"].is_none()) design.plots = d["plots"].cast<std::vector<std::string>>();
  return design;
}

// Builds the request while the GIL is held, runs the library without it, and keeps the result
// without the inputs. The two arrays are parameters, so the views in the request stay valid until
// the function returns.
Analysis AnalyzeArrays(const py::array& reference, const py::array& target,
                       std::int32_t arrangements, std::uint32_t seed, int threads,
                       bool distribution, bool rotationOnly, std::vector<std::string> strata,
                       bool resultsText, const py::dict& design) {
  AnalysisRequest request =
      RequestOf(arrangements, seed, threads, distribution, rotationOnly, std::move(strata));
  request.design = DesignOf(design);
  // The name stays empty here; Python supplies file and column names afterwards through describe.
  request.reference = ConfigurationOf(reference, "");
  request.target = ConfigurationOf(target, "");
  request.resultsText = resultsText;
  // Written from inside the work, so it measures the library's call alone and leaves out the
  // conversion of the arrays and the start of the polling.
  double seconds = 0;
  // The type is spelled out because RunHearingSignals deduces Result from a std::function, which
  // it cannot do from a bare lambda.
  std::function<AnalysisResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        // Set here and not with the other options, because the flag exists only once the polled
        // call hands it to the work.
        request.interrupt = interrupt;
        auto started = std::chrono::steady_clock::now();
        AnalysisResult r = procrustes::Analyze(request);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return r;
      };
  AnalysisResult result = RunHearingSignals(work);
  return Kept(request, std::move(result), seconds);
}

// Reads the dict that AnalyzeSliceOfArrays makes, perhaps in another process, so the keys in the
// two functions must agree. A missing key raises KeyError.
ArrangementSlice SliceOf(const py::dict& d) {
  ArrangementSlice slice;
  slice.first = d["first"].cast<std::int32_t>();
  slice.last = d["last"].cast<std::int32_t>();
  slice.asGood = d["as_good"].cast<std::int64_t>();
  // The observed statistic was sent as a 0-dimensional array so that it keeps its Extended bits;
  // it comes back as a vector of one.
  slice.observed = ValuesOf(d["observed"])[0];
  slice.statistics = ValuesOf(d["statistics"]);
  slice.warnings = d["warnings"].cast<std::vector<std::string>>();
  return slice;
}

// The test of a request from its fit and the slices the workers sent back.
Analysis CombineSlicesOfArrays(const py::array& reference, const py::array& target,
                               std::int32_t arrangements, std::uint32_t seed, int threads,
                               bool distribution, bool rotationOnly,
                               std::vector<std::string> strata, const Analysis& fit,
                               const std::vector<py::dict>& pieces) {
  // The options and arrays are to be those the slices were computed with. They are passed in again
  // because a slice carries only its bounds, count, statistics and warnings, not the request.
  AnalysisRequest request =
      RequestOf(arrangements, seed, threads, distribution, rotationOnly, std::move(strata));
  request.reference = ConfigurationOf(reference, "");
  request.target = ConfigurationOf(target, "");
  std::vector<ArrangementSlice> slices;
  // Every dict is turned into a plain C++ slice here, while the GIL is held, since the work below
  // may not touch Python objects.
  for (const py::dict& d : pieces) slices.push_back(SliceOf(d));
  std::function<AnalysisResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        request.interrupt = interrupt;
        return CombineSlices(request, fit.result, slices);
      };
  AnalysisResult result = RunHearingSignals(work);
  // The time is the one recorded with the fit; neither the slices nor the combining is added to
  // it.
  return Kept(request, std::move(result), fit.librarySeconds);
}

// Runs one part of a test and returns plain data that can travel between processes. The
// arrangements argument is the size of the whole test, while first and last pick the part done
// here.
py::dict AnalyzeSliceOfArrays(const py::array& reference, const py::array& target,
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
  // Built after RunHearingSignals has returned, when the GIL is held again. SliceOf reads these
  // same keys.
  py::dict d;
  d["first"] = slice.first;
  d["last"] = slice.last;
  d["as_good"] = slice.asGood;
  d["observed"] = ScalarOf(slice.observed);
  d["statistics"] = ArrayOf(slice.statistics, {static_cast<py::ssize_t>(slice.statistics.size())});
  d["warnings"] = slice.warnings;
  return d;
}

// Each probability appears twice: as an Extended under p_value, p_holm and p_bh, and as a plain
// double under the matching fraction key.
py::dict DictOfPair(const PairResult& pair) {
  py::dict d;
  d["reference"] = pair.reference;
  d["target"] = pair.target;
  d["r"] = ScalarOf(pair.r);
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
  return d;
}

// Reads back what one pair can know by itself. The Holm and Benjamini-Hochberg values are left
// unset even if the dict has them, because they depend on all the pairs together and CombinePairs
// works them out.
PairResult PairOfDict(const py::dict& d) {
  PairResult pair;
  pair.reference = d["reference"].cast<int>();
  pair.target = d["target"].cast<int>();
  pair.r = ValuesOf(d["r"])[0];
  pair.rss = ValuesOf(d["rss"])[0];
  pair.m12 = ValuesOf(d["m12"])[0];
  pair.probability = ValuesOf(d["p_value"])[0];
  pair.asGood = d["as_good"].cast<std::int64_t>();
  pair.pValue = d["p_fraction"].cast<double>();
  pair.warnings = d["warnings"].cast<std::vector<std::string>>();
  return pair;
}

// Used both for a direct run and for combined pieces, so Python sees the same shape of answer
// either way: a list of pair dicts and a k x k matrix of m12.
py::dict DictOfPairs(const PairsResult& result) {
  py::list pairs;
  for (const PairResult& pair : result.pairs) pairs.append(DictOfPair(pair));
  const auto k = static_cast<py::ssize_t>(result.count);
  py::dict d;
  d["pairs"] = pairs;
  d["m12"] = ArrayOf(result.m12, {k, k});
  return d;
}

py::dict AnalyzePairsOfArrays(const std::vector<py::array>& configurations,
                              std::int32_t arrangements, std::uint32_t seed, int threads,
                              bool rotationOnly, std::vector<std::string> strata) {
  // The false is the distribution option: the answer for pairs has no place for the separate
  // statistics, so they are not asked for.
  AnalysisRequest options =
      RequestOf(arrangements, seed, threads, false, rotationOnly, std::move(strata));
  std::vector<Configuration> inputs;
  // Each entry may view the memory of its array, which the vector of arrays in the arguments keeps
  // alive until the call returns.
  for (const py::array& c : configurations) inputs.push_back(ConfigurationOf(c, ""));
  std::function<PairsResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        options.interrupt = interrupt;
        return procrustes::AnalyzePairs(inputs, options);
      };
  return DictOfPairs(RunHearingSignals(work));
}

// One pair i, j on a worker: its lone analysis, as AnalyzePairs makes it.
py::dict AnalyzePairOfArrays(const py::array& reference, const py::array& target, int i,
                             int j, std::int32_t arrangements, std::uint32_t seed, int threads,
                             bool rotationOnly, std::vector<std::string> strata) {
  AnalysisRequest request =
      RequestOf(arrangements, seed, threads, false, rotationOnly, std::move(strata));
  request.reference = ConfigurationOf(reference, "");
  request.target = ConfigurationOf(target, "");
  // Only the figures of the pair are sent back, so the results text would be made for nothing.
  request.resultsText = false;
  std::function<PairResult(const std::atomic<bool>*)> work =
      [&](const std::atomic<bool>* interrupt) {
        request.interrupt = interrupt;
        // The analysis itself does not know which two configurations it compared, so i and j are
        // attached here; CombinePairs needs them to place the pair.
        return PairOf(i, j, procrustes::Analyze(request));
      };
  return DictOfPair(RunHearingSignals(work));
}

// The last step after the pairs were analysed apart. count is the number of configurations, not of
// pairs: 4 configurations have 4 * 3 / 2 = 6 pairs.
py::dict CombinePairsOfDicts(int count, const std::vector<py::dict>& pieces) {
  std::vector<PairResult> pairs;
  for (const py::dict& d : pieces) pairs.push_back(PairOfDict(d));
  return DictOfPairs(CombinePairs(count, std::move(pairs)));
}

py::tuple Adjust(const ExtendedArray& probabilities) {
  // The parameter's type makes pybind11 deliver an array in C order, so one run from data() over
  // size() values covers it even if the caller passed a stepped slice.
  std::vector<Extended> p(probabilities.data(), probabilities.data() + probabilities.size());
  const auto m = static_cast<py::ssize_t>(p.size());
  return py::make_tuple(ArrayOf(HolmAdjusted(p), {m}), ArrayOf(BenjaminiHochbergAdjusted(p), {m}));
}

// DataFormatNamed writes the format through the pointer and says whether it knew the name; an
// unknown one becomes a ValueError that lists the accepted names.
DataFormat FormatNamed(const std::string& name) {
  DataFormat format = DataFormat::Detect;
  if (!DataFormatNamed(name, &format))
    throw py::value_error(
        "format must be \"detect\", \"csv\", \"csv2\", \"tsv\" or \"blank\", not \"" + name + "\"");
  return format;
}

// None: found from the file; True or False: as the caller says.
Presence PresenceOf(const py::object& choice) {
  // None has to be tested first, because the cast to bool would turn it into false and so into No
  // instead of Detect.
  if (choice.is_none()) return Presence::Detect;
  return choice.cast<bool>() ? Presence::Yes : Presence::No;
}

// Text the library copied from the system (a path) as os.fsdecode takes the
// same bytes, so that it names the file again through os.fsencode.
py::str FileSystemText(const std::string& bytes) {
  // Returns a new reference, or null with a Python error set. The null is tested before the
  // reference is stolen, so that the error is raised and no empty object gets out.
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Words that may hold a path or a value of any bytes: readable, never a decoding error.
py::str ReadableText(const std::string& bytes) {
  // A byte that is not valid UTF-8 is written out as an escape: a lone byte E9 becomes the four
  // characters \xe9. The text can then be shown, but unlike FileSystemText it cannot be turned
  // back into the same bytes.
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()),
                                        "backslashreplace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Expects a configuration that owns its values, as ReadDataFile's is used here; the view is not
// looked at. MatchDataFilesForPython reads the same keys back.
py::dict DictOfConfiguration(const Configuration& c, const DataFileLayout& layout) {
  py::dict d;
  d["values"] = ArrayOf(c.values, {c.rows, c.columns});
  d["row_names"] = c.rowNames;
  d["column_names"] = c.columnNames;
  d["file"] = FileSystemText(c.name);
  // The format recorded in the layout, under a name that FormatNamed is given again when two files
  // are matched.
  d["format"] = std::string(DataFormatName(layout.format));
  d["row_lines"] = layout.rowLines;
  return d;
}

// path: the bytes of the name (os.fsencode), which the system takes as they are.
py::dict ReadDataFileForPython(const py::bytes& path, const std::string& format,
                               const py::object& header, const py::object& rowNames) {
  DataFileOptions options;
  // The options are converted before the GIL is released, since they come from Python objects and
  // a wrong format name has to raise a Python exception.
  options.format = FormatNamed(format);
  options.header = PresenceOf(header);
  options.rowNames = PresenceOf(rowNames);
  // Copies the bytes into a C++ string, so that the reader does not use the Python object while
  // the GIL is released.
  const std::string name = path;
  Configuration c;
  DataFileLayout layout;
  {
    // Other Python threads can run while the file is read. Signals are not polled here, so Ctrl-C
    // is handled only after the reading is over.
    py::gil_scoped_release release;
    c = ReadDataFile(name, options, &layout);
  }
  return DictOfConfiguration(c, layout);
}

// Two configurations of one analysis: the library's test that they hold the same
// observations, and the row names to carry.
std::vector<std::string> MatchDataFilesForPython(const py::dict& reference,
                                                 const py::dict& target) {
  Configuration x, y;
  DataFileLayout xl, yl;
  // One loop body fills both sides through pointers, so the reference and the target cannot be
  // treated differently.
  for (auto [d, c, l] : {std::tuple{&reference, &x, &xl}, std::tuple{&target, &y, &yl}}) {
    // The shape alone: the match reads no value.
    py::array values = (*d)["values"].cast<py::array>();
    if (values.ndim() != 2) throw py::value_error("a configuration is a 2-D array");
    c->rows = static_cast<int>(values.shape(0));
    c->columns = static_cast<int>(values.shape(1));
    // os.fsencode undoes the decoding in FileSystemText, so the library gets the name with its
    // original bytes, even those that are not valid UTF-8.
    c->name = py::module_::import("os").attr("fsencode")((*d)["file"]).cast<std::string>();
    c->rowNames = (*d)["row_names"].cast<std::vector<std::string>>();
    c->columnNames = (*d)["column_names"].cast<std::vector<std::string>>();
    l->rowLines = (*d)["row_lines"].cast<std::vector<int>>();
    l->format = FormatNamed((*d)["format"].cast<std::string>());
    // The dict has no entry for this flag, so it is derived: the file had row names if any came
    // back.
    l->rowNames = !c->rowNames.empty();
  }
  return MatchDataFiles(x, y, &xl, &yl);
}

// Error becomes the Python exception that procrustes/__init__.py builds for
// its code, so the classes live in Python, where Dask can pickle them.
void TranslateError(std::exception_ptr thrown) {
  // An exception can be examined by type only by throwing it again. One that is not an Error
  // leaves this function, and pybind11 then passes it to the next translator.
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Error& e) {
    // Looked up at each error and not stored, because the attribute is None when the module is
    // made and receives the real factory only later.
    py::object factory = py::module_::import("procrustes._procrustes").attr("_error_factory");
    // The message may quote a path or a cell of any bytes, so it goes through ReadableText; a
    // decoding failure here would hide the error being reported.
    py::object exception = factory(e.code, e.procedure, ReadableText(e.message), e.warnings);
    // The factory returns a finished exception object. Its own type is passed with it, so Python
    // raises exactly the class that the factory chose.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  }
}

// The non-symmetric fit as the library gave it, and the names its document tells.
struct TargetFit {
  Configuration reference, target;  // names only
  TargetFitResult result;
  std::vector<std::string> rowNames;
};

// The parameters are Extended arrays in C order, so pybind11 converts other inputs before the body
// runs. The converted arrays live as long as the call, which covers the fit.
TargetFit FitTargetOfArrays(const ExtendedArray& reference, const ExtendedArray& target,
                            bool scale) {
  TargetFit fit;
  fit.reference = ConfigurationOf(reference, "");
  fit.target = ConfigurationOf(target, "");
  // Result is named explicitly because a lambda is passed directly and the template could not
  // deduce it.
  fit.result = RunHearingSignals<TargetFitResult>([&](const std::atomic<bool>* interrupt) {
    return FitTargetToReference(fit.reference, fit.target, scale, interrupt);
  });
  fit.reference.values.clear();
  fit.target.values.clear();
  return fit;
}

// What a pickle of a TargetFit holds: every field, the Extended ones as their arrays.
py::tuple StateOf(const TargetFit& f) {
  // Positions 0 to 12 are a contract with TargetFitOfState. All Extended tables are stored flat,
  // since n and p are in the state and the getters rebuild the shapes from them.
  const TargetFitResult& r = f.result;
  auto array = [](const std::vector<Extended>& v) {
    return ArrayOf(v, {static_cast<py::ssize_t>(v.size())});
  };
  const Extended* q = r.summary.quantiles;
  return py::make_tuple(
      r.n, r.p, r.scaled, array(r.rotation), array(r.translation), array(r.referenceMean),
      array(r.targetMean), array(r.reference), array(r.rotated), array(r.residuals),
      array({r.scale, r.singularValueSum, r.summary.ss, r.summary.rmse, q[0], q[1], q[2], q[3], q[4]}),
      r.warnings,
      py::make_tuple(py::bytes(f.reference.name), py::bytes(f.target.name),
                     f.reference.columnNames, f.target.columnNames, f.rowNames));
}

// The inverse of StateOf for a TargetFit, reading by the same positions. Its names come last, in a
// tuple of their own.
TargetFit TargetFitOfState(const py::tuple& state) {
  TargetFit f;
  TargetFitResult& r = f.result;
  r.n = state[0].cast<int>();
  r.p = state[1].cast<int>();
  r.scaled = state[2].cast<bool>();
  r.rotation = ValuesOf(state[3]);
  r.translation = ValuesOf(state[4]);
  r.referenceMean = ValuesOf(state[5]);
  r.targetMean = ValuesOf(state[6]);
  r.reference = ValuesOf(state[7]);
  r.rotated = ValuesOf(state[8]);
  r.residuals = ValuesOf(state[9]);
  // Nine figures in one array: scale, the sum of singular values, ss, rmse, and then the five
  // quantiles.
  const std::vector<Extended> figures = ValuesOf(state[10]);
  r.scale = figures[0];
  r.singularValueSum = figures[1];
  r.summary.ss = figures[2];
  r.summary.rmse = figures[3];
  // The quantiles follow the four other figures, so quantile 0 is at index 4 and quantile 4 at
  // index 8, the last.
  for (int q = 0; q < 5; ++q) r.summary.quantiles[q] = figures[static_cast<std::size_t>(4 + q)];
  r.warnings = state[11].cast<std::vector<std::string>>();
  py::tuple names = state[12].cast<py::tuple>();
  f.reference.name = names[0].cast<std::string>();
  f.target.name = names[1].cast<std::string>();
  f.reference.columnNames = names[2].cast<std::vector<std::string>>();
  f.target.columnNames = names[3].cast<std::vector<std::string>>();
  f.rowNames = names[4].cast<std::vector<std::string>>();
  return f;
}

}  // namespace
}  // namespace procrustes

// Runs once, when Python imports the module. Most functions are thin entries to those above; the
// small lambdas below serve where a conversion or a choice of fields is all that is needed.
PYBIND11_MODULE(_procrustes, m) {
  using namespace procrustes;
  m.doc() = "The compiled half of the procrustes package: use `import procrustes`.";
  // Only a placeholder, so that the attribute exists. It must be replaced with a callable before
  // an Error is translated, as TranslateError calls whatever it finds here.
  m.attr("_error_factory") = py::none();
  // The file VERSION, which both builds of the module (CMake's, setup.py's) pass in.
  m.attr("__version__") = PROCRUSTES_PACKAGE_VERSION;
  // pybind11 tries the translators registered last first, so this one sees an exception before the
  // built-in ones do.
  py::register_exception_translator(&TranslateError);
  // Makes a getter for one Extended field from a pointer to member. The inner lambda captures the
  // pointer by value, because it is called long after this one has returned.
  auto extended = [](Extended AnalysisResult::*field) {
    return [field](const Analysis& a) { return ScalarOf(a.result.*field); };
  };
  // Makes a getter for a table. The square case has p rows and the other n: with n = 500 and p =
  // 3, rotation comes out as 3 x 3 and residuals as 500 x 3.
  auto matrix = [](std::vector<Extended> AnalysisResult::*field, bool square) {
    return [field, square](const Analysis& a) {
      const auto rows = static_cast<py::ssize_t>(square ? a.result.p : a.result.n);
      return ArrayOf(a.result.*field, {rows, static_cast<py::ssize_t>(a.result.p)});
    };
  };
  // Every array property copies its data on each access, so changing the returned array does not
  // change the Analysis, and a loop is better off reading the property once. From Python only
  // describe alters an object that exists.
  py::class_<Analysis>(m, "Analysis",
                       "The library's result of one analysis, every figure an Extended as "
                       "numpy.longdouble, and what its JSON document tells of the request.")
      .def_property_readonly("n", [](const Analysis& a) { return a.result.n; })
      .def_property_readonly("p", [](const Analysis& a) { return a.result.p; })
      .def_property_readonly("rotation", matrix(&AnalysisResult::rotation, true))
      .def_property_readonly("reference", matrix(&AnalysisResult::reference, false))
      .def_property_readonly("rotated", matrix(&AnalysisResult::rotated, false))
      .def_property_readonly("residuals", matrix(&AnalysisResult::residuals, false))
      .def_property_readonly("observation_residuals",
                             [](const Analysis& a) {
                               return ArrayOf(a.result.observationResiduals,
                                              {static_cast<py::ssize_t>(a.result.n)});
                             })
      .def_property_readonly("r", extended(&AnalysisResult::r))
      .def_property_readonly("rss", extended(&AnalysisResult::rss))
      .def_property_readonly("m12", extended(&AnalysisResult::m12))
      .def_property_readonly("p_value", extended(&AnalysisResult::probability))
      .def_property_readonly("p_fraction", [](const Analysis& a) { return a.result.pValue; })
      .def_property_readonly("as_good", [](const Analysis& a) { return a.result.asGood; })
      .def_property_readonly("arrangements",
                             [](const Analysis& a) { return a.result.arrangements; })
      .def_property_readonly("seed", [](const Analysis& a) { return a.result.seed; })
      .def_property_readonly("rotation_only",
                             [](const Analysis& a) { return a.result.rotationOnly; })
      .def_property_readonly("turned", [](const Analysis& a) { return a.result.turned; })
      .def_property_readonly("statistics", [](const Analysis& a) { return StatisticsOf(a.result); })
      .def_property_readonly("warnings", [](const Analysis& a) { return a.result.warnings; })
      .def_property_readonly("results_text",
                             [](const Analysis& a) { return py::bytes(a.result.resultsText); })
      .def_property_readonly("residual_quartiles",
                             [](const Analysis& a) {
                               // Worked out from the observation residuals at each access, not
                               // stored in the result, so a pickle need not carry it. The vector
                               // must have five values to fill the shape.
                               return ArrayOf(Quartiles(a.result.observationResiduals), {5});
                             })
      .def_property_readonly("row_names", [](const Analysis& a) { return a.rowNames; })
      .def_property_readonly("library_seconds", [](const Analysis& a) { return a.librarySeconds; })
      .def(
          "describe",
          [](Analysis& a, const py::bytes& referenceFile, const py::bytes& targetFile,
             std::vector<std::string> referenceColumns, std::vector<std::string> targetColumns,
             std::vector<std::string> rowNames) {
            // Changes the names in place and leaves every figure alone. A later json call uses the
            // new names; a document made before is not affected.
            a.request.reference.name = referenceFile;
            a.request.target.name = targetFile;
            a.request.reference.columnNames = std::move(referenceColumns);
            a.request.target.columnNames = std::move(targetColumns);
            a.rowNames = std::move(rowNames);
          },
          py::arg("reference_file"), py::arg("target_file"), py::arg("reference_columns"),
          py::arg("target_columns"), py::arg("row_names"),
          "Sets what the JSON document tells of the inputs: the files' bytes, the column "
          "and the row names.")
      .def(
          "json",
          [](const Analysis& a) {
            // The warnings of the result are passed as the document's warnings, so the caller
            // cannot leave them out or replace them.
            return ResultsJson(a.request, a.result, a.rowNames, a.result.warnings);
          },
          "The command line's JSON document of this analysis.")
      .def_property_readonly("rmse",
                             [](const Analysis& a) { return ScalarOf(SummaryOf(a.result).rmse); })
      .def_property_readonly("residual_quantiles",
                             [](const Analysis& a) {
                               // The summary is computed again at each access and held in a local,
                               // because the next line takes pointers into it.
                               const FitSummary s = SummaryOf(a.result);
                               // The braces hold two pointers, which build a vector from the range
                               // between them: five values, not two.
                               return ArrayOf({s.quantiles, s.quantiles + 5}, {5});
                             })
      .def(py::pickle([](const Analysis& a) { return StateOf(a); },
                      [](const py::tuple& state) { return AnalysisOfState(state); }));
  // The length comes from the field itself and not from n or p, so one helper serves the
  // per-observation residuals as well as the per-column means.
  auto vector = [](std::vector<Extended> TargetFitResult::*field) {
    return [field](const TargetFit& f) {
      return ArrayOf(f.result.*field, {static_cast<py::ssize_t>((f.result.*field).size())});
    };
  };
  // The same rule as matrix for an Analysis: p rows for the rotation and n rows for the reference
  // and rotated tables.
  auto table = [](std::vector<Extended> TargetFitResult::*field, bool square) {
    return [field, square](const TargetFit& f) {
      const auto rows = static_cast<py::ssize_t>(square ? f.result.p : f.result.n);
      return ArrayOf(f.result.*field, {rows, static_cast<py::ssize_t>(f.result.p)});
    };
  };
  py::class_<TargetFit>(
      m, "TargetFit",
      "The library's non-symmetric fit, every figure an Extended as numpy.longdouble.")
      .def_property_readonly("n", [](const TargetFit& f) { return f.result.n; })
      .def_property_readonly("p", [](const TargetFit& f) { return f.result.p; })
      .def_property_readonly("scaled", [](const TargetFit& f) { return f.result.scaled; })
      .def_property_readonly("rotation", table(&TargetFitResult::rotation, true))
      .def_property_readonly("reference", table(&TargetFitResult::reference, false))
      .def_property_readonly("rotated", table(&TargetFitResult::rotated, false))
      .def_property_readonly("residuals", vector(&TargetFitResult::residuals))
      .def_property_readonly("translation", vector(&TargetFitResult::translation))
      .def_property_readonly("reference_mean", vector(&TargetFitResult::referenceMean))
      .def_property_readonly("target_mean", vector(&TargetFitResult::targetMean))
      .def_property_readonly("scale", [](const TargetFit& f) { return ScalarOf(f.result.scale); })
      .def_property_readonly("singular_value_sum",
                             [](const TargetFit& f) { return ScalarOf(f.result.singularValueSum); })
      .def_property_readonly("ss", [](const TargetFit& f) { return ScalarOf(f.result.summary.ss); })
      .def_property_readonly("rmse",
                             [](const TargetFit& f) { return ScalarOf(f.result.summary.rmse); })
      .def_property_readonly("residual_quantiles",
                             [](const TargetFit& f) {
                               const Extended* q = f.result.summary.quantiles;
                               return ArrayOf({q, q + 5}, {5});
                             })
      .def_property_readonly("warnings", [](const TargetFit& f) { return f.result.warnings; })
      .def_property_readonly("row_names", [](const TargetFit& f) { return f.rowNames; })
      .def(
          "describe",
          [](TargetFit& f, const py::bytes& referenceFile, const py::bytes& targetFile,
             std::vector<std::string> referenceColumns, std::vector<std::string> targetColumns,
             std::vector<std::string> rowNames) {
            // These names are read again by json and stored in the pickle, so describe has to come
            // before either for them to appear there.
            f.reference.name = referenceFile;
            f.target.name = targetFile;
            f.reference.columnNames = std::move(referenceColumns);
            f.target.columnNames = std::move(targetColumns);
            f.rowNames = std::move(rowNames);
          },
          py::arg("reference_file"), py::arg("target_file"), py::arg("reference_columns"),
          py::arg("target_columns"), py::arg("row_names"),
          "Sets what the fit document tells of the inputs.")
      .def(
          "json",
          [](const TargetFit& f, bool withResults) {
            return FitJson(f.reference, f.target, f.result, f.rowNames, withResults);
          },
          py::arg("with_results") = true,
          "The command line's document of this fit (--json; without the results, --save-fit's).")
      .def(
          "transform",
          [](const TargetFit& f, const ExtendedArray& rows) {
            // The new rows may be of any number, independent of the n of the fit. The
            // configuration only has to live until ApplyFit returns, and the parameter keeps its
            // memory alive.
            Configuration c = ConfigurationOf(rows, "");
            std::vector<Extended> out = ApplyFit(TransformationOf(f.result), c);
            // The output has one row for each row given, and as many columns as the fit: 10 rows
            // under a fit with p = 3 give a 10 x 3 array.
            return ArrayOf(
                out, {static_cast<py::ssize_t>(c.rows), static_cast<py::ssize_t>(f.result.p)});
          },
          py::arg("rows"), "The library's ApplyFit: c * rows @ H + translation.")
      .def(py::pickle([](const TargetFit& f) { return StateOf(f); },
                      [](const py::tuple& state) { return TargetFitOfState(state); }));
  m.def("fit_target", &FitTargetOfArrays, py::arg("reference"), py::arg("target"), py::arg("scale"),
        "The library's FitTargetToReference on two longdouble configurations.");
  m.def(
      "apply_fit_document",
      [](const std::string& text, const std::string& name, const ExtendedArray& rows) {
        // The document is parsed before the rows are looked at, so a document that cannot be read
        // is reported first. The name is handed to the parser along with the text.
        FittedTransformation t = ParseFitJson(text, name);
        Configuration c = ConfigurationOf(rows, "");
        std::vector<Extended> out = ApplyFit(t, c);
        return ArrayOf(out, {static_cast<py::ssize_t>(c.rows), static_cast<py::ssize_t>(t.p)});
      },
      py::arg("text"), py::arg("name"), py::arg("rows"),
      "The fit of a document that --save-fit wrote, applied to rows.");
  // The default design is one dict made at import and shared by all the calls; DesignOf only reads
  // it, so no call can change the default for the next.
  m.def("analyze", &AnalyzeArrays, py::arg("reference"), py::arg("target"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("distribution"),
        py::arg("rotation_only"), py::arg("strata"), py::arg("results_text") = true,
        py::arg("design") = py::dict(),
        "The library's Analyze on two longdouble configurations: an Analysis.");
  m.def("analyze_slice", &AnalyzeSliceOfArrays, py::arg("reference"), py::arg("target"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("distribution"),
        py::arg("rotation_only"), py::arg("strata"), py::arg("first"), py::arg("last"),
        "The library's AnalyzeSlice: arrangements first .. last of a test.");
  // Bound without a wrapper, as its arguments and result are types that pybind11 converts by
  // itself. The bounds it returns are meant for analyze_slice, and the resulting dicts for
  // combine_slices.
  m.def("plan_slices", &PlanSlices, py::arg("arrangements"), py::arg("per_slice"),
        "The library's slices (first, last) of a test of N arrangements.");
  m.def("combine_slices", &CombineSlicesOfArrays, py::arg("reference"), py::arg("target"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("distribution"),
        py::arg("rotation_only"), py::arg("strata"), py::arg("fit"), py::arg("slices"),
        "The library's CombineSlices: the Analysis of the whole test from the fit and its slices.");
  m.def("analyze_pairs", &AnalyzePairsOfArrays, py::arg("configurations"),
        py::arg("arrangements"), py::arg("seed"), py::arg("threads"), py::arg("rotation_only"),
        py::arg("strata"), "The library's AnalyzePairs: every pair i < j.");
  // Does for pairs what plan_slices does for one test: it divides the work, analyze_pair runs each
  // pair, and combine_pairs needs them all.
  m.def("plan_pairs", &PlanPairs, py::arg("count"), py::arg("per_group"),
        "The library's groups of the pairs i < j of K configurations.");
  m.def("analyze_pair", &AnalyzePairOfArrays, py::arg("reference"), py::arg("target"),
        py::arg("i"), py::arg("j"), py::arg("arrangements"), py::arg("seed"), py::arg("threads"),
        py::arg("rotation_only"), py::arg("strata"), "One pair's lone analysis, as AnalyzePairs runs it.");
  m.def("combine_pairs", &CombinePairsOfDicts, py::arg("count"), py::arg("pairs"),
        "The library's CombinePairs: the adjustments and the m12 matrix of every pair.");
  m.def("adjust", &Adjust, py::arg("probabilities"),
        "(Holm, Benjamini-Hochberg) adjustments of longdouble probabilities.");
  m.def("read_data_file", &ReadDataFileForPython, py::arg("path"), py::arg("format"),
        py::arg("header") = py::none(), py::arg("row_names") = py::none(),
        "The program's reader of blank-separated, CSV, CSV2 and TSV files.");
  m.def("match_data_files", &MatchDataFilesForPython, py::arg("reference"), py::arg("target"),
        "The library's check that two configurations hold the same observations.");
  m.def(
      "error_codes",
      [] {
        py::dict codes;
        // The table also has entries that IsRaisedCode turns down; they are left out, so Python
        // sees only codes that can come with an exception.
        for (const RunErrorEntry& c : RunErrorTable)
          if (IsRaisedCode(c.code)) codes[c.name] = c.code;
        return codes;
      },
      "The exit table's codes by name.");
  m.def("error_kind", &ErrorKind, py::arg("code"), py::arg("procedure"),
        "The kind of failure a code is: InvalidInput, FileError, ...");
  m.def(
      "check_finite",
      [](const py::array& values, std::vector<std::string> rowNames, const std::string& role) {
        // Takes any array ConfigurationOf accepts, so doubles and longdoubles are usually checked
        // where they lie.
        Configuration c = ConfigurationOf(values, "");
        c.rowNames = std::move(rowNames);
        // Returns nothing when the values pass. A refusal is thrown as an Error, which
        // TranslateError turns into the package's exception.
        CheckFinite(c, role, "Input");
      },
      py::arg("values"), py::arg("row_names"), py::arg("role"),
      "The library's refusal of a value that is not a finite number.");
  m.def(
      "check_strata",
      [](const std::vector<std::string>& labels, int n, const std::vector<std::string>& rowNames) {
        CheckStrata(labels, n, rowNames, "Input");
      },
      py::arg("labels"), py::arg("n"), py::arg("row_names"),
      "The library's check of one label per observation, none missing.");
  m.def(
      "distinct_warnings",
      [](const std::vector<std::string>& messages) {
        std::vector<std::string> words;
        // Only the words are handed over; the other contents of a SaidWarning stay behind.
        for (const SaidWarning& w : DistinctWarnings(messages)) words.push_back(w.words);
        return words;
      },
      py::arg("messages"), "The words of one warning a distinct message, counted, in order.");
  m.def("arrangements_of", &ArrangementsOf, py::arg("permutations"),
        "The arrangements of a test of that many shuffles: they and the observed one.");
  m.def("permutations_of", &PermutationsOf, py::arg("arrangements"),
        "The shuffles of a test of that many arrangements; 0 for no test.");
  m.def(
      "count_limits",
      [] {
        py::dict limits;
        // Each entry is a (low, high) tuple under the option's name, so Python can check a request
        // against the library's own table and needs no second copy of the numbers.
        for (const CountLimit& l : CountLimits) limits[l.name] = py::make_tuple(l.low, l.high);
        return limits;
      },
      "The lowest and highest permutations, arrangements, seed and threads a request takes.");
}
