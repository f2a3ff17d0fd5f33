// Whole runs on the in-memory platform, for the tests of whole runs.
#include "tests/fake_platform/whole_run.h"

#include <gtest/gtest.h>

#include "app/driver.h"
#include "output/output_files.h"
#include "tests/fake_platform/fake_platform.h"

namespace fake {

// The run ends by throwing ProcessEnd, whose exit code is returned; a plain return from runZwil
// fails the test and gives -1.
int32_t runToEnd(const std::vector<std::string>& arguments) {
    try {
        runZwil(arguments);
    } catch (const ProcessEnd& end) {
        return end.exitCode;
    }
    ADD_FAILURE() << "the run did not end";
    return -1;
}

std::string resultFilesApartFromArguments() {
    std::string all;
    // A file that was not written shows as "-", so it differs from an empty one.
    for (const char* name : resultFileNames())
        all += std::string("==== ") + name + "\n" + (resultFileExists(name) ? resultFile(name) : "-");
    return withoutJsonArguments(all);
}

// The options follow "/data", so {"/l"} runs as "/data /l".
Outcome runOverData(const std::vector<std::string>& options, ComparisonMethod method) {
    setComparisonMethod(method);
    std::vector<std::string> arguments = {"/data"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Outcome o;
    try {
        runZwil(arguments);
    } catch (const ProcessEnd& end) {
        o.exitCode = end.exitCode;
    }
    // The method outlives the run, so it goes back to Grouped for later runs.
    setComparisonMethod(ComparisonMethod::Grouped);
    // Copied into the outcome, so two runs can be compared after a reset.
    o.all = console();
    for (const char* name : resultFileNames())
        o.all += std::string("\n== ") + name + "\n" +
                 (resultFileExists(name) ? resultFile(name) : std::string("(none)"));
    return o;
}

}  // namespace fake
