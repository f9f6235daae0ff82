#pragma once
// The export lines of a device body that is read piece by piece from the spool.

#include <string>
#include <vector>

#include "events/export_line_source.h"
#include "events/spool/spool.h"

namespace ixan {

// Reads the body in pieces of about a MiB. Each piece ends at a line feed that no percent
// escape can reach and is decoded as decodeDeviceBody does, so the lines are exactly those
// of splitExportLines(decodeDeviceBody(body)), with memory that does not grow with the
// body. The reader must outlive the source.
class BodyLineSource final : public ExportLineSource {
  public:
    explicit BodyLineSource(SpoolBodyReader& reader) : reader_(reader) {}

    bool next(std::vector<ExportLine>& lines) override;
    bool rewind() override;
    const Status& status() const override { return reader_.status(); }

  private:
    SpoolBodyReader& reader_;
    std::string pending_;
    bool atEnd_ = false;
};

// Where a piece of raw body may end: just after a line feed whose two bytes before are no
// "%" (an escape takes the two characters after its "%", so none can reach past it). npos
// when the text has no such line feed.
std::size_t lastSafeCut(std::string_view raw);

// Counts records as countExportRecords does, over text given piece by piece.
class RecordCounter {
  public:
    void add(std::string_view text);
    std::size_t records() const { return records_; }

  private:
    std::size_t records_ = 0;
    bool content_ = false;
};

}  // namespace ixan
