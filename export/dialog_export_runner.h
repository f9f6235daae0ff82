#pragma once
// The export run behind the dialog's Export click. Header-only and for the program
// alone, which links Qt; the core stays free of it.

#include <QDate>
#include <QString>
#include <iostream>

#include "common/activity_log.h"
#include "common/config.h"
#include "export/export_messages.h"
#include "export/export_run.h"
#include "export/ui/export_runner.h"

namespace ixan::exporttool {

// An invalid QDate gives an invalid day, which the export run refuses with a message.
inline ExportDate toExportDate(const QDate& date) {
    return date.isValid() ? ExportDate{date.year(), date.month(), date.day()} : ExportDate{};
}

// The export run with settings and log, which must outlive the runner; its messages go
// back to the dialog, the connection strings to standard output.
inline ExportRunner makeDialogExportRunner(const GlobalSettings& settings, const ActivityLog& log) {
    return [&settings, &log](const ExportJob& job, ExportProgress& progress,
                             std::vector<QString>& shown) {
        FunctionMessages messages(
            [&shown](const std::string& text) { shown.push_back(QString::fromUtf8(text)); });
        ExportRequest request{settings, toExportDate(job.from), toExportDate(job.to), job.path};
        request.progress = &progress;
        const ExportRunResult result = exportEvents(request, messages, log, std::cout);
        return ExportOutcome{result.written};
    };
}

}  // namespace ixan::exporttool
