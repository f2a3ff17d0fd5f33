/*
 * Runs the program once over the in-memory tree and joins the console and each result file into
 * one string, so that one equality check compares two whole runs.
 */
#include "tests/fake_platform/whole_run.h"

#include "app/driver.h"
#include "output/output_files.h"
#include "tests/fake_platform/fake_platform.h"

namespace fake {

Outcome runOverData(const std::vector<std::string>& options, ComparisonMethod method) {
    setComparisonMethod(method);
    std::vector<std::string> arguments = {"/data"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Outcome o;
    try {
        // A plain return keeps exitCode at -1; 0 takes a ProcessEnd that carries it.
        runZwil(arguments);
    } catch (const ProcessEnd& end) {
        o.exitCode = end.exitCode;
    }
    setComparisonMethod(ComparisonMethod::Grouped);
    o.all = console();
    for (const char* name : resultFileNames())
        o.all += std::string("\n== ") + name + "\n" +
                 (resultFileExists(name) ? resultFile(name) : std::string("(none)"));
    return o;
}

}  // namespace fake
