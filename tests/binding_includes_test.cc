// The bindings reach the analysis only through the library's headers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(BindingIncludes, AreTheLibrarysHeadersOnly) {
  const char* bindings[] = {"python/binding.cc", "r/src/binding.cpp"};
  for (const char* binding : bindings) {
    SCOPED_TRACE(binding);
    std::ifstream in(std::string(PROCRUSTES_SOURCE_DIR) + "/" + binding);
    ASSERT_TRUE(in) << "cannot open it";
    std::string line;
    int own = 0;
    while (std::getline(in, line)) {
      // Only the project's headers are quoted; <...> are the system's, pybind11's and Rcpp's.
      if (line.rfind("#include \"", 0) != 0) continue;
      ++own;
      EXPECT_EQ(line.rfind("#include \"library/", 0), 0u) << line;
    }
    EXPECT_GT(own, 0) << "no header of the project: the file was not the binding";
  }
}

}  // namespace
