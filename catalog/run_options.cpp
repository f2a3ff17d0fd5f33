// The one copy of the run's options. It lives below the scan and the
// comparison, which read it, so that neither depends on the driver that
// writes it.
#include "catalog/run_options.h"

namespace {

RunOptions options;

}  // namespace

const RunOptions& runOptions() { return options; }

void setRunOptions(const RunOptions& newOptions) { options = newOptions; }
