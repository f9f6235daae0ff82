#pragma once
// Export lines handed over piece by piece, so that a store run never holds a whole
// export in memory.

#include <string>
#include <string_view>
#include <vector>

#include "events/export_parser.h"

#include "common/status.h"

namespace ixan {

class ExportLineSource {
  public:
    virtual ~ExportLineSource() = default;

    // Replaces `lines` with the next lines of the export, in order. False once no line is
    // left or reading failed (then status() says why).
    virtual bool next(std::vector<ExportLine>& lines) = 0;
    // Back to the first line, for a second pass over the same export. False when that
    // is not possible (status() says why).
    virtual bool rewind() = 0;
    // Ok unless reading failed.
    virtual const Status& status() const = 0;
};

// The lines of an export text held in memory, in one piece.
class TextLineSource final : public ExportLineSource {
  public:
    explicit TextLineSource(std::string_view text) : text_(text) {}

    bool next(std::vector<ExportLine>& lines) override {
        if (done_) {
            return false;
        }
        done_ = true;
        lines = splitExportLines(text_);
        return true;
    }
    bool rewind() override {
        done_ = false;
        return true;
    }
    const Status& status() const override { return status_; }

  private:
    std::string_view text_;
    bool done_ = false;
    Status status_;
};

}  // namespace ixan
