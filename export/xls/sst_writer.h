#pragma once
// Shared string table (SST) with its CONTINUE records and the EXTSST index.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "export/xls/byte_buffer.h"

namespace ixan {

// Builds the SST record, the strings one by one with add(), and on finish() the EXTSST
// record. The counts are filled in by finish(), so strings can be added as they are
// met. A record that would pass kBiffMaxRecordData bytes goes on in a CONTINUE record;
// a string header always stays together with the string's first character, a
// character (a surrogate pair counts as one) is never split across records, and a
// string cut at a record end goes on after a repeated option byte.
class SstWriter {
  public:
    // `out` receives the records; `streamBase` is the position in the workbook stream
    // at which `out` starts (the EXTSST index holds stream positions).
    SstWriter(Bytes& out, std::size_t streamBase);
    SstWriter(const SstWriter&) = delete;
    SstWriter& operator=(const SstWriter&) = delete;

    void add(std::u16string_view text);

    // Closes the last record, fills in the counts (`totalCount` cell references of the
    // strings added) and appends the EXTSST record.
    void finish(std::uint32_t totalCount);

    std::uint32_t uniqueCount() const { return static_cast<std::uint32_t>(starts_.size()); }

  private:
    struct StringStart {
        std::uint32_t streamPos;
        std::uint16_t recordOffset;
    };

    std::size_t room() const;
    void startContinue();

    Bytes& out_;
    std::size_t streamBase_;
    std::size_t sstStart_;
    std::size_t recordStart_;
    std::vector<StringStart> starts_;
};

// Strings per EXTSST bucket for `uniqueCount` strings: at most 128 buckets, at least 8
// strings in each.
std::uint16_t extSstBucketSize(std::uint32_t uniqueCount);

}  // namespace ixan
