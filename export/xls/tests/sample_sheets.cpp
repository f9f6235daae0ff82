/*
 * Builds the sheets the writer tests use. eventSheet makes a sheet of any length whose texts
 * repeat the way real events do. mixedTextSheet makes one row per kind of troublesome text,
 * together with what readers must show for it. surrogateBoundarySheets places surrogate pairs
 * against string table record ends. digits and repeat make the long texts these need.
 */
#include "export/xls/tests/sample_sheets.h"

#include <cstdio>

namespace ixan::test {

XlsSheet eventSheet(std::size_t rows) {
    // The tables are cycled with periods 5, 10, 7 and 4, so rows vary while their texts still
    // repeat in the string table.
    static const char* const kTriggers[] = {"Karte", "Finger", "PIN", "Taster", "System"};
    static const char* const kEvents[] = {
        "Zutritt gewährt",    "Zutritt verweigert", "Tür geöffnet", "Tür geschlossen",
        "Tür zu lange offen", "Sabotage",           "Systemstart",  "Zeitüberschreitung",
        "Karte unbekannt",    "Finger abgewiesen"};
    static const char* const kNames[] = {
        "Müller, Jörg",  "O'Neill, Seán", "Łukasiewicz, Anna", "Weiß, Grete", "",
        "Dvořák, Tomáš", "Smith, John"};
    static const char* const kModules[] = {"Leser außen", "Leser innen", "Fingerleser", ""};

    XlsSheet sheet{"Z_servicelog", kEventTitles, {}};
    sheet.rows.reserve(rows);
    char date[32];
    for (std::size_t i = 0; i < rows; ++i) {
        // Month, day and time change with different periods: row 3661, for instance, gives the
        // time 01:01:01.
        std::snprintf(date, sizeof date, "2026-%02zu-%02zu %02zu:%02zu:%02zu", 1 + i % 12,
                      1 + i % 28, i / 3600 % 24, i / 60 % 60, i % 60);
        // The address varies in two octets (0 to 6 and 10 to 14), and the card number 4000000 + 7
        // * i differs in each row.
        sheet.rows.push_back({"192.168." + std::to_string(i % 7) + "." + std::to_string(10 + i % 5),
                              date, "Tür " + std::to_string(1 + i % 40) + " Süd", kTriggers[i % 5],
                              kEvents[i % 10], kNames[i % 7], std::to_string(4000000 + i * 7),
                              kModules[i % 4]});
    }
    return sheet;
}

std::string digits(std::size_t length) {
    // For example, a length of 12 gives "012345678901".
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('0' + i % 10);
    }
    return text;
}

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

}  // namespace

SampleSheet mixedTextSheet() {
    struct TextCase {
        const char* label;
        std::string text;
        std::string shown;
        bool cut;
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // Used as the shown form of each ill-formed sequence.
    const std::string replacement = "\xEF\xBF\xBD";
    // 32765 'c' plus a pair is exactly 32767 units and is kept whole. With 32766 'a' the pair
    // would reach unit 32768, so it is dropped entirely rather than split. "12000 wide characters"
    // takes 24000 bytes, spanning several string table records.
    const std::vector<TextCase> cases = {
        // Characters of Latin-1 (stored in 8 bits) and beyond (stored in 16 bits).
        {"umlauts", "Tür Auslöser Größe ÄÖÜ ß", "Tür Auslöser Größe ÄÖÜ ß", false},
        {"euro and L with stroke", "Zutritt 5 € Łódź", "Zutritt 5 € Łódź", false},
        {"beyond the BMP", "Smile " + smile, "Smile " + smile, false},
        // Characters that quoting layers tend to trip over.
        {"apostrophes", "O'Neill 'zitiert'", "O'Neill 'zitiert'", false},
        {"quotes and separators", "Er sagte \"hallo\"; a, b", "Er sagte \"hallo\"; a, b", false},
        {"line break and tab", "Zeile 1\nZeile 2\tTab", "Zeile 1\nZeile 2\tTab", false},
        {"empty", "", "", false},
        // Each maximal ill-formed sequence becomes one U+FFFD.
        {"invalid UTF-8", "A\xFF B\xC3 C\xE2\x82 D\xED\xA0\x80 E\xF4\x90\x80\x80",
         "A" + replacement + " B" + replacement + " C" + replacement + " D" +
             repeat(replacement, 3) + " E" + repeat(replacement, 4),
         false},
        // Longer than one record of the string table.
        {"10000 digits", digits(10000), digits(10000), false},
        {"12000 wide characters", repeat("Ł€", 6000), repeat("Ł€", 6000), false},
        // Around the cell limit of 32767 UTF-16 units.
        {"exactly the cell limit", digits(32767), digits(32767), false},
        {"limit reached by a surrogate pair", std::string(32765, 'c') + smile,
         std::string(32765, 'c') + smile, false},
        {"40000 digits", digits(40000), digits(32767), true},
        {"40000 digits again", digits(40000), digits(32767), true},
        {"surrogate pair across the limit", std::string(32766, 'a') + smile,
         std::string(32766, 'a'), true},
        {"wide text over the limit", repeat("Ł", 33000), repeat("Ł", 32767), true},
    };

    SampleSheet sample;
    sample.sheet = {"Z_servicelog", kEventTitles, {}};
    sample.expected.push_back(kEventTitles);
    // Each text goes into two columns and the label into the event column; the expected row holds
    // the text as shown.
    for (const TextCase& c : cases) {
        sample.sheet.rows.push_back({"192.168.0.1", "2026-12-11 10:00:00", c.text, "Karte", c.label,
                                     c.text, "", "Leser außen"});
        sample.expected.push_back({"192.168.0.1", "2026-12-11 10:00:00", c.shown, "Karte", c.label,
                                   c.shown, "", "Leser außen"});
        // A cut text counts twice because it fills two cells of the row.
        if (c.cut) {
            sample.cellsCut += 2;
        }
    }
    return sample;
}

std::vector<BoundarySheet> surrogateBoundarySheets() {
    constexpr std::size_t kRecordData = 8224;
    constexpr std::size_t kCounts = 8;             // total and unique string counts
    constexpr std::size_t kHeader = 3;             // character count and option byte
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600
    const std::string clef = "\xF0\x9D\x84\x9E";   // U+1D11E
    std::vector<BoundarySheet> sheets;
    for (std::size_t left = 0; left <= 12; ++left) {
        // The first string fills the first record up to `left` bytes before its end.
        const std::string filler(kRecordData - kCounts - kHeader - left, 'f');
        for (std::size_t before = 0; before <= 2; ++before) {
            const std::string text = repeat("Ł", before) + smile + "€" + clef;
            sheets.push_back({std::to_string(left) + " bytes left, " + std::to_string(before) +
                                  " wide characters before the pair",
                              {"Z_servicelog", {filler, text}, {{text, "Ende"}}}});
        }
    }
    for (std::size_t shift = 0; shift <= 3; ++shift) {
        // The whole string is wide, so each leading 'a' moves the 4-byte pairs by 2 bytes against
        // record ends. Its length of over 40000 bytes runs through several CONTINUE records.
        const std::string pairs = std::string(shift, 'a') + repeat(smile + clef, 5000);
        sheets.push_back({"20000 pairs after " + std::to_string(shift) + " narrow characters",
                          {"Z_servicelog", {"Türname", pairs}, {{pairs, "Ende"}}}});
    }
    return sheets;
}

}  // namespace ixan::test
