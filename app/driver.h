// The driver: the order of the phases of a run.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

// Wires the hooks by which the lower layers reach the result files: the
// clean-up of an abort (console) and the group printer (comparison).
void connectResultFiles();
// Forgets every earlier run: the table, the scan's sets and totals, the
// result files' totals. The options are set anew by the option pass.
void resetRun();

// Runs ZWIL with the command-line arguments (without the program's name);
// every end of the process goes through the console services.
[[noreturn]] void runZwil(const std::vector<std::string>& arguments);
