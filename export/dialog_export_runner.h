#pragma once
// The export run behind the dialog's Export click. Header-only and for the program
// alone, which links Qt; the core stays free of it.

#include <QDate>
#include <QString>
#include <iostream>

#include "common/config.h"
#include "export/export_messages.h"
#include "export/export_run.h"
#include "export/ui/export_runner.h"

namespace ixan::exporttool {

// An invalid QDate gives an invalid day, which the export run refuses with a message.
inline ExportDate toExportDate(const QDate& date) {
    return date.isValid() ? ExportDate{date.year(), date.month(), date.day()} : ExportDate{};
}

// The export run with the process configuration; its messages go back to the dialog,
// the connection strings to standard output.
inline ExportRunner makeDialogExportRunner() {
    return [](const ExportJob& job, ExportProgress& progress, std::vector<QString>& shown) {
        FunctionMessages messages(
            [&shown](const std::string& text) { shown.push_back(QString::fromUtf8(text)); });
        ExportRequest request{processConfig().global, toExportDate(job.from), toExportDate(job.to),
                              job.path};
        request.progress = &progress;
        const ExportRunResult result = exportEvents(request, messages, std::cout);
        return ExportOutcome{result.written};
    };
}

}  // namespace ixan::exporttool
