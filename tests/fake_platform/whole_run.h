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

// The tree is set up before (reset, addFile). The method holds for this run
// only: later runs compare Grouped again.
Outcome runOverData(const std::vector<std::string>& options, ComparisonMethod method);

}  // namespace fake
