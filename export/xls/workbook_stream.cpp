/*
 * Builds the BIFF8 workbook stream for one sheet of text cells. start writes the globals head and
 * places the string-table builder on that same `globals_` buffer. Each row then becomes string
 * numbers in `cells_`, and only texts not seen before grow the table. finish closes the table,
 * appends EOF and lays out the worksheet at the end of the globals. It then patches the BOUNDSHEET
 * field with that position, after which write sends globals and worksheet in order.
 */
#include "export/xls/workbook_stream.h"

#include <memory>
#include <string_view>
#include <unordered_map>

#include "export/xls/sst_writer.h"
#include "export/xls/utf16.h"
#include "export/xls/workbook_globals.h"
#include "export/xls/xls_writer.h"

namespace ixan {
namespace {

// Every size check compares against this bound, the "over 2 GB" of kTooLong.
constexpr std::size_t kMaxStreamSize = 0x7FFFFFFF;
constexpr std::size_t kArenaBlock = 1 << 20;

// Keeps texts at fixed places, so that views of them stay valid; far less overhead per
// text than one string each.
class TextArena {
  public:
    // A text over a quarter block (262144 bytes) gets its own allocation so it cannot waste most
    // of a block. A smaller one goes into the current block, or opens a new block when it would
    // overflow. With 1,000,000 bytes used, a 60,000-byte text opens a new block and leaves 48,576
    // bytes unused. Views stay valid because the char arrays are never moved or freed while the
    // arena lives.
    std::string_view keep(std::string_view text) {
        if (text.size() > kArenaBlock / 4) {
            large_.push_back(std::make_unique<char[]>(text.size()));
            std::copy(text.begin(), text.end(), large_.back().get());
            return {large_.back().get(), text.size()};
        }
        if (blocks_.empty() || used_ + text.size() > kArenaBlock) {
            blocks_.push_back(std::make_unique<char[]>(kArenaBlock));
            used_ = 0;
        }
        char* place = blocks_.back().get() + used_;
        std::copy(text.begin(), text.end(), place);
        used_ += text.size();
        return {place, text.size()};
    }

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> large_;
    std::size_t used_ = 0;
};

}  // namespace

// The string table as the cells are met: each distinct text is added once, in order
// of first use.
class StringTableBuilder {
  public:
    StringTableBuilder(Bytes& out, std::size_t streamBase) : sst_(out, streamBase) {
        index_.reserve(1 << 16);
    }

    // A repeated text returns its first number and the cut flag recorded then. The map key must be
    // the arena copy, not `text`, because the caller's string may not outlive the map.
    std::uint32_t add(std::string_view text, bool& cut) {
        const auto found = index_.find(text);
        if (found != index_.end()) {
            cut = cut_[found->second];
            return found->second;
        }
        const auto number = static_cast<std::uint32_t>(cut_.size());
        // Numbers are dense and in order of first use, matching the order the texts are appended
        // to the table.
        cut = !utf8ToUtf16(text, kXlsMaxCellChars, units_);
        cut_.push_back(cut);
        index_.emplace(arena_.keep(text), number);
        sst_.add(units_);
        return number;
    }

    void finish(std::uint32_t cellCount) { sst_.finish(cellCount); }

  private:
    SstWriter sst_;
    TextArena arena_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::vector<bool> cut_;
    std::u16string units_;
};

namespace {

constexpr const char* kTooLong = "the texts are too long for one workbook (over 2 GB)";

std::string tooManyColumns(std::size_t sheetRow, std::size_t width) {
    return "row " + std::to_string(sheetRow + 1) + " holds " + std::to_string(width) +
           " texts; a sheet holds at most 256 columns";
}

}  // namespace

WorkbookStream::WorkbookStream() = default;

WorkbookStream::~WorkbookStream() = default;

// The name is checked before anything is written. The title row goes through addSheetRow, so it
// never counts against the data-row limit.
std::string WorkbookStream::start(const std::string& sheetName,
                                  const std::vector<std::string>& columns) {
    std::u16string name;
    if (std::string problem = validateSheetName(sheetName, name); !problem.empty()) {
        return problem;
    }
    writeGlobalsHead(globals_, name, sheetPosField_);
    strings_ = std::make_unique<StringTableBuilder>(globals_, 0);
    return addSheetRow(columns);
}

std::string WorkbookStream::addRow(const std::vector<std::string>& texts) {
    // `rowWidths` includes the title row, so this holds once 65535 data rows are stored: the
    // 65536th data row is only counted.
    if (cells_.rowWidths.size() > kXlsMaxDataRows) {
        ++rowsNotWritten_;
        return {};
    }
    return addSheetRow(texts);
}

std::string WorkbookStream::addSheetRow(const std::vector<std::string>& texts) {
    // Rejected before anything is recorded, so `cells_` is left unchanged.
    if (texts.size() > kXlsMaxColumns) {
        return tooManyColumns(cells_.rowWidths.size(), texts.size());
    }
    cells_.rowWidths.push_back(static_cast<std::uint16_t>(texts.size()));
    for (const std::string& text : texts) {
        bool cut = false;
        cells_.cellTexts.push_back(strings_->add(text, cut));
        cellsCut_ += cut ? 1 : 0;
    }
    // Checked after the row, since only its new texts can have grown the globals.
    if (globals_.size() > kMaxStreamSize) {
        return kTooLong;
    }
    return {};
}

std::string WorkbookStream::finish() {
    strings_->finish(static_cast<std::uint32_t>(cells_.cellTexts.size()));
    // EOF must come before the layout, because the worksheet starts where the globals end.
    writeEof(globals_);
    layout_ = layoutWorksheet(cells_, globals_.size());
    if (size() > kMaxStreamSize) {
        return kTooLong;
    }
    // Patched only after the size check, with the worksheet's start position.
    patch32(globals_, sheetPosField_, static_cast<std::uint32_t>(globals_.size()));
    return {};
}

bool WorkbookStream::write(const ByteSink& sink) const {
    // The worksheet is not written if the sink refused the globals.
    return sink(globals_) && writeWorksheet(cells_, layout_, sink);
}

}  // namespace ixan
