#pragma once
// The export tool without its window, for scripts and cron:
//   ixan-export --from YYYY-MM-DD --to YYYY-MM-DD [--csv-encoding ENC] FILE
// FILE's ending chooses the format as in the dialog (xlsx, xls or csv).

#include <iosfwd>
#include <string>
#include <vector>

namespace ixan::exporttool {

inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;      // the export ran and wrote nothing
inline constexpr int kExitUsage = 2;       // bad command line
inline constexpr int kExitIncomplete = 3;  // written, but without every event as read
// Ended by SIGINT, SIGTERM or SIGHUP: 128 plus the signal's number (130 for Ctrl-C);
// nothing written, no temporary file left.
inline constexpr int kExitSignalBase = 128;

// args: the arguments after the program name. Loads the settings store's "path" and the
// configuration, then runs the export with the configured activity log. The export's
// messages and every error go to err, the connection strings and a summary to out.
// Returns kExitWritten only when the file was written and holds every event read.
int runHeadlessExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The same for main(argc, argv).
int runHeadlessExport(int argc, char** argv);

}  // namespace ixan::exporttool
