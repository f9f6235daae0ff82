#pragma once
// The row reading that every writer shares: the result set front to back, one EventRow
// at a time, with the progress counted and a cancel request honoured between rows.

#include <functional>

#include "events/dataaccess/connection.h"
#include "events/event_row.h"
#include "export/export_writers.h"

namespace ixan::exporttool {

enum class RowWalkEnd {
    Done,        // every row was handed on
    Cancelled,   // the progress asked to cancel
    ReadFailed,  // reading a row failed; the message has been shown
    Stopped,     // the step returned false
};

// Hands every row of rows to step, counting it in outcome.rowsRead and in the context's
// progress.
RowWalkEnd walkRows(ResultSet& rows, WriterContext& context, WriteOutcome& outcome,
                    const std::function<bool(const EventRow&)>& step);

// Tells the progress that every row has been read and the file itself is being written.
void markWritingFile(WriterContext& context);

}  // namespace ixan::exporttool
