/*
 * Splits ODBC-style connection strings into key and value attributes, finds an attribute by key
 * ignoring ASCII case, and picks a driver kind from the Driver attribute. parseConnectionString
 * looks for each part's end while stepping over a braced or double-quoted value, then trims the
 * key and passes the value to unwrapValue. classifyConnectionString is built on
 * findConnectionAttribute, which is built on equalsIgnoreAsciiCase.
 */
#include "events/dataaccess/connection_string.h"

#include "common/trim.h"

#include <cstddef>

namespace ixan {
namespace {

// Removes one layer of wrapping: braces, with "}}" inside collapsed to "}", or double quotes, with
// nothing inside unescaped. Other values come back as they are, and so does a single "{" of size
// 1. Example: "{a}}b}" gives "a}b".
std::string unwrapValue(std::string_view value) {
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
        std::string out;
        std::string_view inner = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            // A brace right after a brace is skipped, so each "}}" pair yields one "}", while a
            // single "}" inside is kept.
            if (inner[i] == '}' && i + 1 < inner.size() && inner[i + 1] == '}') {
                ++i;
            }
        }
        return out;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return std::string(value.substr(1, value.size() - 2));
    }
    return std::string(value);
}

// Only A to Z are mapped, so no locale affects the comparison and bytes outside ASCII letters must
// match exactly.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Texts of unequal length fail at once. Otherwise the texts compare byte by byte with only ASCII
// letters folded, so "DRIVER" equals "driver".
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Each pass takes one part, from start to the next semicolon after the part's value. When an '='
// comes before the next ';', an opening brace or quote of the value is followed to its closing
// mark first, so semicolons inside it do not split.
std::vector<ConnectionAttribute> parseConnectionString(std::string_view text) {
    std::vector<ConnectionAttribute> attrs;
    std::size_t start = 0;
    while (start < text.size()) {
        // Find the end of this part: a semicolon outside braces and double quotes.
        std::size_t pos = start;
        const std::size_t eq = text.find('=', start);
        const std::size_t semi = text.find(';', start);
        // The part has a value to scan only when '=' comes before ';'. In "a;b=1" the first part,
        // "a", ends at the first semicolon.
        if (eq != std::string_view::npos && (semi == std::string_view::npos || eq < semi)) {
            pos = eq + 1;
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
                ++pos;
            }
            if (pos < text.size() && (text[pos] == '{' || text[pos] == '"')) {
                const char close = text[pos] == '{' ? '}' : '"';
                ++pos;
                // An unclosed value leaves pos at the end of the text, so the part runs to the
                // end.
                while (pos < text.size()) {
                    if (text[pos] == close) {
                        // Inside braces, "}}" is an escaped brace and does not close the value.
                        // Double quotes have no escape here, so the next quote closes them.
                        if (close == '}' && pos + 1 < text.size() && text[pos + 1] == '}') {
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    ++pos;
                }
            }
        }
        // The search for the end starts after the closing mark, so "Pwd={a;b};Uid=x" splits after
        // the "}".
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        // After the last part, start becomes size + 1 and the loop ends.
        start = end + 1;
        // Parts holding only blanks and tabs, as in ";;" or a trailing ";", add no attribute.
        if (trimmed(part, kBlanksAndTabs).empty()) {
            continue;
        }
        // Only the first '=' splits the part, so a value may hold '='. A part without '=' gives a
        // key with an empty value.
        const std::size_t partEq = part.find('=');
        ConnectionAttribute attr;
        if (partEq == std::string_view::npos) {
            attr.key = std::string(trimmed(part, kBlanksAndTabs));
        } else {
            attr.key = std::string(trimmed(part.substr(0, partEq), kBlanksAndTabs));
            attr.value = unwrapValue(trimmed(part.substr(partEq + 1), kBlanksAndTabs));
        }
        attrs.push_back(std::move(attr));
    }
    return attrs;
}

// The first match wins when a key repeats.
std::optional<std::string> findConnectionAttribute(const std::vector<ConnectionAttribute>& attrs,
                                                   std::string_view key) {
    for (const ConnectionAttribute& attr : attrs) {
        if (equalsIgnoreAsciiCase(attr.key, key)) {
            return attr.value;
        }
    }
    return std::nullopt;
}

// A missing Driver attribute gives Odbc, and so does any driver name other than the one compared
// below.
DriverKind classifyConnectionString(const std::vector<ConnectionAttribute>& attrs) {
    const std::optional<std::string> driver = findConnectionAttribute(attrs, "Driver");
    if (!driver) {
        return DriverKind::Odbc;
    }
    if (equalsIgnoreAsciiCase(*driver, "Microsoft Access Driver (*.mdb)")) {
        return DriverKind::AccessFile;
    }
    return DriverKind::Odbc;
}

}  // namespace ixan
