/*
 * Checks configuration text for what the loader accepts without complaint. checkConfigText splits
 * the text into numbered lines, feeds each to a TextChecker, then calls finish for problems that
 * concern the whole file. TextChecker tracks the current section, the lines where sections and
 * keys appeared, and whether [Global] and its dsn were seen. A key=value line is first checked
 * against the key list of [Global] or of a device section, then by its value. Every problem
 * carries "line N: " except those from finish.
 */
#include "service/config_text_check.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "common/config.h"
#include "common/trim.h"

namespace ixan {

namespace {

// csv_encoding is the export tool's; the collector ignores it but it is no mistake.
constexpr std::array<std::string_view, 11> kGlobalKeys = {
    "system", "dsn",    "user",     "pass",     "table",       "log",
    "sql",    "select", "parallel", "deadline", "csv_encoding"};
// user and pass are valid in both lists.
constexpr std::array<std::string_view, 7> kDeviceKeys = {"host", "user", "pass",    "interval",
                                                         "port", "uri",  "deadline"};

// A template over the array size lets the 11-key and 7-key lists share one lookup.
template <std::size_t N>
bool known(const std::array<std::string_view, N>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The whole value as a decimal number, nothing else around it.
std::optional<long long> strictNumber(const std::string& value) {
    // One leading sign is allowed, and at most 12 digits, so n * 10 stays well inside long long;
    // "+80" gives 80, while "", "-", "8 0" and "1e3" give nothing.
    std::size_t i = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
    if (i == value.size() || value.size() - i > 12) {
        return std::nullopt;
    }
    long long n = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + (value[i] - '0');
    }
    // value is not empty here, because an empty value returned at the size test.
    return value[0] == '-' ? -n : n;
}

// What the device request accepts as a host (see the export request).
bool validHost(const std::string& host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20U || byte == 0x7FU || c == '/' || c == '?' || c == '#' || c == '@' ||
               c == '\\';
    });
}

// The "%s" places of an INSERT template ("%%" is a literal percent sign).
int templatePlaces(const std::string& sql) {
    // Each "%" consumes the character after it, so "%s,%s" gives 2 and "%%s" gives 0; a "%" in the
    // last position is never looked at.
    int places = 0;
    for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
        if (sql[i] == '%') {
            places += sql[i + 1] == 's' ? 1 : 0;
            ++i;
        }
    }
    return places;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

struct Section {
    bool open = false;  // false before the first section
    std::string name;
    // True only for the exact name "Global".
    bool global = false;
    // Each key's most recent line in this section, used to cite repeats.
    std::map<std::string, int> keyLines;
};

// line must be called once per line in order, then finish once; problems returns a copy of the
// list.
class TextChecker {
  public:
    void line(int number, const std::string& raw) {
        number_ = number;
        const ConfigLine l = parseConfigLine(raw);
        const std::string trimmed(ixan::trimmed(raw, kBlanks));
        // Blank lines and "#" comment lines, judged after trimming kBlanks, mean nothing and are
        // skipped.
        if (trimmed.empty() || trimmed.front() == '#') {
            return;
        }
        if (l.isSection) {
            section(l.key);
            return;
        }
        if (raw.find('=') == std::string::npos) {
            report(quoted(trimmed) + " is neither a [section] nor a key=value line");
            return;
        }
        if (l.key.empty()) {
            report(quoted(trimmed) + " has no key before the \"=\"");
            return;
        }
        keyValue(l.key, l.value);
    }

    void finish() {
        if (!sawGlobal_) {
            problems_.push_back("there is no [Global] section: no database is configured");
        } else if (!sawDsn_) {
            problems_.push_back("[Global] has no dsn: no database is configured");
        }
    }

    std::vector<std::string> problems() const { return problems_; }

  private:
    void report(const std::string& text) {
        problems_.push_back("line " + std::to_string(number_) + ": " + text);
    }

    void section(const std::string& name) {
        // Each section name keeps the line where it first appeared, and every repeat cites that
        // line; names compare exactly, so [Global] and [global] are distinct.
        const auto [it, added] = sectionLines_.emplace(name, number_);
        if (!added) {
            report("section [" + name + "] repeats line " + std::to_string(it->second));
        }
        // The fresh Section empties keyLines, so a key in a repeated section is not reported again
        // as a repeated key.
        current_ = Section{true, name, name == "Global", {}};
        if (current_.global) {
            sawGlobal_ = true;
        } else if (name == "global" || name == "GLOBAL") {
            report("section [" + name +
                   "] is taken as a device; the settings section is written [Global]");
        } else if (!validHost(name)) {
            report("device address " + quoted(name) + " is not a valid host name");
        }
    }

    void keyValue(const std::string& key, const std::string& value) {
        if (!current_.open) {
            report(quoted(key) + " stands before the first section and is ignored");
            return;
        }
        const std::string where = current_.global ? "[Global]" : "[" + current_.name + "]";
        // An unknown key is reported and then skipped: it is not recorded for repeats and its
        // value is not checked.
        if (current_.global ? !known(kGlobalKeys, key) : !known(kDeviceKeys, key)) {
            report("unknown key " + quoted(key) + " in " + where);
            return;
        }
        const auto [it, added] = current_.keyLines.emplace(key, number_);
        if (!added) {
            report(quoted(key) + " repeats line " + std::to_string(it->second) + " in " + where +
                   "; the last one counts");
            it->second = number_;
        }
        if (current_.global) {
            // A dsn counts as seen even when empty; globalValue reports the empty value
            // separately.
            sawDsn_ = sawDsn_ || key == "dsn";
            globalValue(key, value);
        } else {
            deviceValue(key, value, where);
        }
    }

    void globalValue(const std::string& key, const std::string& value) {
        if (key == "log" && value.empty()) {
            report("log is empty: the activity log is not written");
        } else if (key == "dsn" && value.empty()) {
            report(
                "dsn is empty: write nodsn for the embedded database or the name of an "
                "ODBC data source");
        } else if (key == "sql" && templatePlaces(value) != 8) {
            report("sql has " + std::to_string(templatePlaces(value)) +
                   " places (%s) for the eight values of an event");
        } else if (key == "parallel") {
            const std::optional<long long> n = strictNumber(value);
            // The number must lie from 1 to kMaxParallel; otherwise the message names
            // kDefaultParallel as the value in use.
            if (!n || *n < 1 || *n > kMaxParallel) {
                report("parallel " + quoted(value) + " is not a number of exchanges from 1 to " +
                       std::to_string(kMaxParallel) + "; " + std::to_string(kDefaultParallel) +
                       " is used");
            }
        } else if (key == "deadline") {
            checkDeadline(value, "[Global]");
        }
    }

    void checkDeadline(const std::string& value, const std::string& where) {
        const std::optional<long long> n = strictNumber(value);
        // 2147483647 is the largest 32-bit signed value.
        if (!n || *n < 1 || *n > 2147483647LL) {
            report("deadline " + quoted(value) + " of " + where +
                   " is not a number of seconds from 1 to 2147483647");
        }
    }

    void deviceValue(const std::string& key, const std::string& value, const std::string& where) {
        // Port must lie from 1 to 65535, and interval may be 0.
        if (key == "port" || key == "interval") {
            const std::optional<long long> n = strictNumber(value);
            if (!n) {
                report(key + " " + quoted(value) + " of " + where + " is not a number");
            } else if (key == "port" && (*n < 1 || *n > 65535)) {
                report("port " + value + " of " + where + " is outside 1 to 65535");
            } else if (key == "interval" && (*n < 0 || *n > 2147483647LL)) {
                report("interval " + value + " of " + where +
                       " is not a number of seconds from 0 to 2147483647");
            }
        } else if (key == "host" && !validHost(value)) {
            report("host " + quoted(value) + " of " + where + " is not a valid host name");
        } else if (key == "deadline") {
            checkDeadline(value, where);
        }
    }

    // Number of the line being read, used by report.
    int number_ = 0;
    bool sawGlobal_ = false;
    bool sawDsn_ = false;
    Section current_;
    std::map<std::string, int> sectionLines_;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> checkConfigText(std::string_view text) {
    TextChecker checker;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last piece may have no newline; after a trailing newline the loop ends without an
        // empty extra line.
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        // A CR is dropped only from lines ended by LF, so CR LF files read like LF files.
        if (!line.empty() && line.back() == '\r' && !last) {
            line.pop_back();
        }
        checker.line(++number, line);
        // Steps past the newline; after the last piece, start exceeds the size and the loop ends.
        start = end + 1;
    }
    checker.finish();
    return checker.problems();
}

}  // namespace ixan
