#include "export/xls/workbook_globals.h"

#include <algorithm>
#include <string_view>

#include "export/xls/utf16.h"

namespace ixan {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kInterfaceHdr = 0x00E1;
constexpr std::uint16_t kMms = 0x00C1;
constexpr std::uint16_t kInterfaceEnd = 0x00E2;
constexpr std::uint16_t kWriteAccess = 0x005C;
constexpr std::uint16_t kDsf = 0x0161;
constexpr std::uint16_t kRrTabId = 0x013D;
constexpr std::uint16_t kWinProtect = 0x0019;
constexpr std::uint16_t kProtect = 0x0012;
constexpr std::uint16_t kPassword = 0x0013;
constexpr std::uint16_t kProt4Rev = 0x01AF;
constexpr std::uint16_t kProt4RevPass = 0x01BC;
constexpr std::uint16_t kBackup = 0x0040;
constexpr std::uint16_t kHideObj = 0x008D;
constexpr std::uint16_t kDate1904 = 0x0022;
constexpr std::uint16_t kCalcPrecision = 0x000E;
constexpr std::uint16_t kRefreshAll = 0x01B7;
constexpr std::uint16_t kBookBool = 0x00DA;
constexpr std::uint16_t kUsesElfs = 0x0160;
constexpr std::uint16_t kCountry = 0x008C;

constexpr std::uint16_t kCodePageUtf16 = 1200;
constexpr std::uint16_t kStyleXfCount = 15;
constexpr std::size_t kMaxSheetNameChars = 31;

// The eight currency and accounting formats every workbook carries (numbers 5 to 8 and
// 41 to 44), in the form of a German installation.
struct NumberFormat {
    std::uint16_t number;
    std::u16string_view code;
};
constexpr NumberFormat kNumberFormats[] = {
    {5, u"#,##0 \"€\";\\-#,##0 \"€\""},
    {6, u"#,##0 \"€\";[Red]\\-#,##0 \"€\""},
    {7, u"#,##0.00 \"€\";\\-#,##0.00 \"€\""},
    {8, u"#,##0.00 \"€\";[Red]\\-#,##0.00 \"€\""},
    {42, u"_-* #,##0 \"€\"_-;\\-* #,##0 \"€\"_-;_-* \"-\" \"€\"_-;_-@_-"},
    {41, u"_-* #,##0_-;\\-* #,##0_-;_-* \"-\"_-;_-@_-"},
    {44, u"_-* #,##0.00 \"€\"_-;\\-* #,##0.00 \"€\"_-;_-* \"-\"?? \"€\"_-;_-@_-"},
    {43, u"_-* #,##0.00_-;\\-* #,##0.00_-;_-* \"-\"??_-;_-@_-"},
};

bool isWide(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

// Option byte and characters of an unformatted string, 8-bit where every character fits.
void putChars(Bytes& out, std::u16string_view text) {
    const bool wide = isWide(text);
    put8(out, wide ? 1 : 0);
    for (char16_t c : text) {
        if (wide) {
            put16(out, static_cast<std::uint16_t>(c));
        } else {
            put8(out, static_cast<std::uint8_t>(c));
        }
    }
}

void writeWriteAccess(Bytes& out) {
    static constexpr std::string_view kUser = "IXAN";
    const std::size_t start = beginRecord(out, kWriteAccess);
    put16(out, static_cast<std::uint16_t>(kUser.size()));
    put8(out, 0);
    out.insert(out.end(), kUser.begin(), kUser.end());
    out.resize(start + 4 + 112, ' ');  // the record always holds 112 bytes
    endRecord(out, start);
}

void writeFont(Bytes& out) {
    const std::size_t start = beginRecord(out, kFont);
    put16(out, 200);     // 10 pt in twips
    put16(out, 0);       // no italic, strike-out, ...
    put16(out, 0x7FFF);  // automatic colour
    put16(out, 400);     // normal weight
    put16(out, 0);       // no super- or subscript
    put8(out, 0);        // no underline
    put8(out, 2);        // swiss family
    put8(out, 0);        // ANSI character set
    put8(out, 0);
    static constexpr std::string_view kName = "Arial";
    put8(out, static_cast<std::uint8_t>(kName.size()));
    put8(out, 0);
    out.insert(out.end(), kName.begin(), kName.end());
    endRecord(out, start);
}

void writeFormat(Bytes& out, const NumberFormat& format) {
    const std::size_t start = beginRecord(out, kFormat);
    put16(out, format.number);
    put16(out, static_cast<std::uint16_t>(format.code.size()));
    putChars(out, format.code);
    endRecord(out, start);
}

// `style`: a style XF (parent none); otherwise a cell XF with the Normal style as parent.
// `usedAttributes`: the fAtr* bits of the XF.
void writeXf(Bytes& out, bool style, std::uint8_t usedAttributes) {
    const std::size_t start = beginRecord(out, kXf);
    put16(out, 0);                        // font
    put16(out, 0);                        // number format: General
    put16(out, style ? 0xFFF5 : 0x0001);  // locked; style flag and parent 0xFFF, or parent 0
    put8(out, 0x20);                      // aligned at the bottom
    put8(out, 0);                         // no rotation
    put8(out, 0);                         // no indent
    put8(out, usedAttributes);
    put32(out, 0);  // no borders
    put32(out, 0);
    put16(out, 0x20C0);  // pattern colours: system foreground, background
    endRecord(out, start);
}

}  // namespace

void writeBof(Bytes& out, std::uint16_t type) {
    const std::size_t start = beginRecord(out, kBof);
    put16(out, 0x0600);  // BIFF8
    put16(out, type);
    put16(out, 0x0DBB);  // build
    put16(out, 0x07CC);  // year
    put32(out, 0);
    put32(out, 0x06);  // lowest BIFF version
    endRecord(out, start);
}

void writeEof(Bytes& out) {
    endRecord(out, beginRecord(out, kEof));
}

void writeRecord16(Bytes& out, std::uint16_t id, std::uint16_t value) {
    const std::size_t start = beginRecord(out, id);
    put16(out, value);
    endRecord(out, start);
}

std::string validateSheetName(const std::string& name, std::u16string& units) {
    utf8ToUtf16(name, name.size(), units);
    if (units.empty()) {
        return "the sheet name is empty";
    }
    if (units.size() > kMaxSheetNameChars) {
        return "the sheet name '" + name + "' is longer than 31 characters";
    }
    if (units.find_first_of(u":\\/?*[]") != std::u16string::npos) {
        return "the sheet name '" + name + "' holds one of the characters : \\ / ? * [ ]";
    }
    if (units.find_first_of(std::u16string_view(u"\0\3", 2)) != std::u16string::npos) {
        return "the sheet name '" + name + "' holds a control character";
    }
    if (units.front() == u'\'' || units.back() == u'\'') {
        return "the sheet name '" + name + "' begins or ends with an apostrophe";
    }
    return {};
}

void writeGlobalsHead(Bytes& out, const std::u16string& sheetName, std::size_t& sheetPosField) {
    writeBof(out, kBofGlobals);
    writeRecord16(out, kInterfaceHdr, kCodePageUtf16);
    writeRecord16(out, kMms, 0);
    endRecord(out, beginRecord(out, kInterfaceEnd));
    writeWriteAccess(out);
    writeRecord16(out, kCodePage, kCodePageUtf16);
    writeRecord16(out, kDsf, 0);
    writeRecord16(out, kRrTabId, 1);  // the one sheet's id
    // No protection of any kind.
    for (std::uint16_t id : {kWinProtect, kProtect, kPassword, kProt4Rev, kProt4RevPass}) {
        writeRecord16(out, id, 0);
    }

    std::size_t start = beginRecord(out, kWindow1);
    put16(out, 360);     // left
    put16(out, 270);     // top
    put16(out, 14940);   // width
    put16(out, 9150);    // height
    put16(out, 0x0038);  // scroll bars and sheet tabs shown
    put16(out, 0);       // active sheet
    put16(out, 0);       // first visible tab
    put16(out, 1);       // selected sheets
    put16(out, 600);     // tab bar width ratio
    endRecord(out, start);

    writeRecord16(out, kBackup, 0);
    writeRecord16(out, kHideObj, 0);
    writeRecord16(out, kDate1904, 0);       // dates count from 1900
    writeRecord16(out, kCalcPrecision, 1);  // full precision
    writeRecord16(out, kRefreshAll, 0);
    writeRecord16(out, kBookBool, 0);

    // Fonts 0 to 3 (index 4 is never used in BIFF).
    for (int i = 0; i < 4; ++i) {
        writeFont(out);
    }
    for (const NumberFormat& format : kNumberFormats) {
        writeFormat(out, format);
    }
    writeXf(out, true, 0x00);
    for (std::uint16_t i = 1; i < kStyleXfCount; ++i) {
        writeXf(out, true, 0xF4);
    }
    writeXf(out, false, 0x00);

    start = beginRecord(out, kStyle);
    put16(out, 0x8000);  // built-in style for XF 0
    put8(out, 0);        // Normal
    put8(out, 0xFF);
    endRecord(out, start);

    writeRecord16(out, kUsesElfs, 0);

    start = beginRecord(out, kBoundSheet);
    sheetPosField = out.size();
    put32(out, 0);  // filled in once the sheet's position is known
    put8(out, 0);   // visible
    put8(out, 0);   // worksheet
    put8(out, static_cast<std::uint8_t>(sheetName.size()));
    putChars(out, sheetName);
    endRecord(out, start);

    start = beginRecord(out, kCountry);
    put16(out, 49);  // Germany, for the program and the system
    put16(out, 49);
    endRecord(out, start);
}

}  // namespace ixan
