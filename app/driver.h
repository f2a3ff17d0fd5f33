// The driver: the order of the phases of a run.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

// Runs ZWIL with the command-line arguments (without the program's name);
// every end of the process goes through the console services.
[[noreturn]] void runZwil(const std::vector<std::string>& arguments);
