/*
 * Streams strings into an SST record and its CONTINUE records. recordStart_ marks where the
 * current record begins, so room() can tell how many data bytes are left. The constructor opens
 * the SST record and leaves 8 bytes for the counts, and finish() patches them, so the order must
 * be: construct, add each string, then finish once. Each string's stream position and offset
 * within its record are kept for the EXTSST index.
 */
#include "export/xls/sst_writer.h"

#include <algorithm>

namespace ixan {
namespace {

constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
// Option bit for strings stored as 16-bit units.
constexpr std::uint8_t kHighByte = 0x01;
constexpr std::size_t kStringHeader = 3;  // cch (2) and option byte (1)
constexpr std::size_t kSstCountsSize = 8;

// A string uses 2 bytes per unit if any unit is above 0xFF; otherwise every unit fits in one byte.
bool needsWideChars(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Code units of the character that starts at `pos`.
std::size_t unitsOfCharAt(std::u16string_view text, std::size_t pos) {
    // A high surrogate at the very end has no partner, so it counts as one unit.
    return isHighSurrogate(text[pos]) && pos + 1 < text.size() ? 2 : 1;
}

}  // namespace

// For example, 1000 strings give 1000 / 128 + 1 = 7, raised to the minimum of 8; 5000 strings give
// 40, making 125 buckets.
std::uint16_t extSstBucketSize(std::uint32_t uniqueCount) {
    // Only beyond 8 million strings does the 16-bit field cap the bucket size (and the
    // buckets, up to 257, still fit into one record).
    return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(uniqueCount / 128 + 1, 8, 0xFFFF));
}

SstWriter::SstWriter(Bytes& out, std::size_t streamBase)
    : out_(out),
      streamBase_(streamBase),
      sstStart_(beginRecord(out, kSst)),
      recordStart_(sstStart_) {
    out_.resize(out_.size() + kSstCountsSize, 0);  // filled in by finish()
}

// Data starts 4 bytes after recordStart_, past the record's type and length.
std::size_t SstWriter::room() const {
    return kBiffMaxRecordData - (out_.size() - recordStart_ - 4);
}

void SstWriter::startContinue() {
    // Closes the current record so its length is set, then opens a CONTINUE record.
    endRecord(out_, recordStart_);
    recordStart_ = beginRecord(out_, kContinue);
}

void SstWriter::add(std::u16string_view text) {
    const bool wide = needsWideChars(text);
    const std::size_t charSize = wide ? 2 : 1;
    const std::uint8_t options = wide ? kHighByte : 0;

    // The header and first character must fit together: a wide string starting with a surrogate
    // pair needs 3 + 4 = 7 bytes.
    const std::size_t firstChar = text.empty() ? 0 : unitsOfCharAt(text, 0) * charSize;
    if (room() < kStringHeader + firstChar) {
        startContinue();
    }
    // The offset is measured from the start of the record, its 4-byte header included.
    starts_.push_back({static_cast<std::uint32_t>(streamBase_ + out_.size()),
                       static_cast<std::uint16_t>(out_.size() - recordStart_)});
    // The count is in UTF-16 units, so a surrogate pair counts as two.
    put16(out_, static_cast<std::uint16_t>(text.size()));
    put8(out_, options);

    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t left = text.size() - done;
        // For example, a wide string with 5 bytes of room gets 2 units.
        std::size_t chunk = std::min(left, room() / charSize);
        // A surrogate pair stays in one record: readers decode each record on its own.
        if (chunk > 0 && chunk < left && isHighSurrogate(text[done + chunk - 1])) {
            --chunk;
        }
        // There is room for no unit, or only for a high surrogate. A CONTINUE record starts, and
        // the string resumes after a repeated option byte.
        if (chunk == 0) {
            startContinue();
            put8(out_, options);
            continue;
        }
        const std::size_t end = out_.size();
        out_.resize(end + chunk * charSize);
        std::uint8_t* dest = out_.data() + end;
        // Wide units are stored low byte first.
        for (std::size_t i = done; i < done + chunk; ++i) {
            *dest++ = static_cast<std::uint8_t>(text[i]);
            if (wide) {
                *dest++ = static_cast<std::uint8_t>(text[i] >> 8);
            }
        }
        done += chunk;
    }
}

void SstWriter::finish(std::uint32_t totalCount) {
    endRecord(out_, recordStart_);
    // The counts sit right after the SST record's 4-byte header.
    patch32(out_, sstStart_ + 4, totalCount);
    patch32(out_, sstStart_ + 8, uniqueCount());

    const std::uint16_t perBucket = extSstBucketSize(uniqueCount());
    const std::size_t start = beginRecord(out_, kExtSst);
    put16(out_, perBucket);
    // One entry per bucket gives the stream position and record offset of the bucket's first
    // string, plus a zero 16-bit field. For example, 20 strings in buckets of 8 give entries for
    // strings 0, 8 and 16.
    for (std::size_t i = 0; i < starts_.size(); i += perBucket) {
        put32(out_, starts_[i].streamPos);
        put16(out_, starts_[i].recordOffset);
        put16(out_, 0);
    }
    endRecord(out_, start);
}

}  // namespace ixan
