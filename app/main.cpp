// The program's entry point: hands the arguments to the driver.
#include "app/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::startUp();
    runZwil(platform::programArguments(argc, argv));  // whole: a path is never cut
}
