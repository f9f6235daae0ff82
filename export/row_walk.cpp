/*
 * Drives a result set row by row for the writers. It checks for a cancel before each row, counts
 * every row read and ends when the step declines or a read fails.
 */
#include "export/row_walk.h"

#include "export/export_database.h"
#include "export/failure_reason.h"

namespace ixan::exporttool {

RowWalkEnd walkRows(ResultSet& rows, WriterContext& context, WriteOutcome& outcome,
                    const std::function<bool(const EventRow&)>& step) {
    EventRow row;
    while (!rows.atEnd()) {
        if (context.progress != nullptr && context.progress->cancelled()) {
            return RowWalkEnd::Cancelled;
        }
        Status got = readEventRow(rows, row);
        if (got.ok()) {
            ++outcome.rowsRead;
            if (context.progress != nullptr) {
                context.progress->rowsRead.store(outcome.rowsRead, std::memory_order_relaxed);
            }
            if (!step(row)) {
                return RowWalkEnd::Stopped;
            }
            // A failed next() reaches the same check as a failed read, so both show the
            // read-failure message and end with ReadFailed.
            got = rows.next();
        }
        if (!got.ok()) {
            context.messages.show(databaseFailureMessage(kMsgReadFailed, got.message()));
            return RowWalkEnd::ReadFailed;
        }
    }
    return RowWalkEnd::Done;
}

void markWritingFile(WriterContext& context) {
    if (context.progress != nullptr) {
        context.progress->writingFile.store(true, std::memory_order_relaxed);
    }
}

}  // namespace ixan::exporttool
