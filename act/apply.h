// `zwil --apply [-y] [-n] FILE`: carries out a plan (DEL_ALL.SH, DEL_DUP.SH,
// LINK_DUP.SH) that this program wrote. The driver hands it the arguments
// after "--apply"; it ends the process (exit 0, or 1 when anything was kept,
// the plan was refused or the answer was not Enter).
#pragma once

#include <string>
#include <vector>

[[noreturn]] void applyPlan(const std::vector<std::string>& arguments);
