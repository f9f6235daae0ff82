#pragma once
// The export run as the main dialog sees it: one call per Export click, after the
// operator chose the target file. The dialog runs it on a worker thread while its
// progress dialog shows the count of rows read and offers to cancel.

#include <QDate>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "export/export_progress.h"

namespace ixan {

struct ExportOutcome {
    // True only when the target file was written. On false the runner has said why in
    // its messages.
    bool written = false;
};

struct ExportJob {
    std::string path;  // the full target path in the file system's encoding
    QDate from;        // the range of calendar days, inclusive at both ends
    QDate to;
};

// Runs on a worker thread: it must not touch widgets. Counts the rows it reads in
// progress and stops when progress asks it to. Whatever it has to tell the operator it
// appends to messages; the dialog shows them in order once it has returned. An
// exception it lets out is shown by the dialog and counts as not written.
using ExportRunner = std::function<ExportOutcome(
    const ExportJob& job, exporttool::ExportProgress& progress, std::vector<QString>& messages)>;

}  // namespace ixan
