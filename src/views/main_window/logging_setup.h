#pragma once

#include <QString>

// Points the process-wide logger at "scrivlet.log" in `log_dir` (emptied
// now) and at standard output, at the level the build flag gives. Returns
// false when the log file could not be opened; console logging works anyway.
bool configure_logging(const QString& log_dir);
