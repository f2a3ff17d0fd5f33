// One whole run over the in-memory tree under /data, as the tests of whole
// runs make it: by a comparison method, with options after the directory;
// what it leaves is its exit code, its console and every result file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace fake {

struct Outcome {
    int32_t exitCode = -1;
    std::string all;  // the console and every result file
};

// A whole run with these arguments, ended as the process would end: its
// exit code (a failure of the test where the run does not end).
int32_t runToEnd(const std::vector<std::string>& arguments);

// Every result file, one after the other, each under its name ("-" for one
// that is not there), REPORT.JSON without its record of the arguments: the
// one part of the results that follows their order.
std::string resultFilesApartFromArguments();

// The tree is set up before (reset, addFile). The method holds for this run
// only: later runs compare Grouped again.
Outcome runOverData(const std::vector<std::string>& options, ComparisonMethod method);

}  // namespace fake
