// The program's entry point: hands the arguments to the driver.
#include <vector>

#include "app/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::startUp();
    std::vector<std::string> arguments;  // whole: a path is never cut
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    runZwil(arguments);
}
