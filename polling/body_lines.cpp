/*
 * Yields the export lines of a spooled body one batch per call. next reads another piece into
 * pending_, then decodes and splits everything up to the last line feed that no escape can span,
 * and keeps the tail for the next call. Once the reader ends, the remaining tail is the last
 * batch. RecordCounter carries across pieces whether the current line has had content yet.
 */
#include "polling/body_lines.h"

#include "polling/percent_decode.h"

namespace ixan {

namespace {

constexpr std::size_t kPieceBytes = 1024 * 1024;

}  // namespace

std::size_t lastSafeCut(std::string_view raw) {
    for (std::size_t feed = raw.rfind('\n'); feed != std::string_view::npos;
         feed = feed == 0 ? std::string_view::npos : raw.rfind('\n', feed - 1)) {
        // For "ab%4\n" the byte two before the feed is "%", so this feed is skipped and the search
        // moves back to the previous one.
        const bool escapeBefore =
            (feed >= 1 && raw[feed - 1] == '%') || (feed >= 2 && raw[feed - 2] == '%');
        if (!escapeBefore) {
            return feed + 1;
        }
    }
    return std::string_view::npos;
}

bool BodyLineSource::next(std::vector<ExportLine>& lines) {
    lines.clear();
    while (!atEnd_) {
        if (!reader_.read(pending_, kPieceBytes)) {
            atEnd_ = true;
            break;
        }
        const std::size_t cut = lastSafeCut(pending_);
        if (cut != std::string::npos) {
            lines = splitExportLines(decodeDeviceBody(std::string_view(pending_).substr(0, cut)));
            pending_.erase(0, cut);
            return true;
        }
    }
    // A failed read yields no batch, even when bytes are still pending.
    if (!reader_.status().ok() || pending_.empty()) {
        return false;
    }
    lines = splitExportLines(decodeDeviceBody(pending_));
    pending_.clear();
    return true;
}

bool BodyLineSource::rewind() {
    pending_.clear();
    atEnd_ = false;
    return reader_.rewind();
}

void RecordCounter::add(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            records_ += content_ ? 1 : 0;
            content_ = false;
        } else if (c != '\r' && c != '\0') {
            content_ = true;
        }
    }
}

}  // namespace ixan
