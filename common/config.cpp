/*
 * Reads the shared INI-style configuration file. A file is opened only if it is regular, and is
 * read line by line with LF or CR LF endings. parseConfigLine splits each line into a key and
 * value, or into a section name. loadConfigReporting walks the lines with a little state: keys
 * inside [Global] go to GlobalSettings, and keys inside any other section go to the current
 * NodeEntry. That entry is stored in cfg.nodes when the next device section starts, and once more
 * at the end. A missing file goes to the wizard's sink or to stdout and the activity log,
 * depending on the ConfigReader.
 */
#include "common/config.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/activity_log.h"
#include "common/paths.h"
#include "common/regular_file.h"
#include "common/trim.h"

namespace ixan {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file counts as a configuration file: a FIFO would hang the start and a
// device such as /dev/zero would never end.
FilePtr openForReading(const std::string& path) {
    UniqueFd fd = openRegularFileForReading(path);
    if (!fd) {
        return nullptr;
    }
    FilePtr file(::fdopen(fd.get(), "rb"));
    // The descriptor is released only after fdopen succeeded, because from then on fclose in
    // FileCloser closes it; if fdopen fails, UniqueFd still closes it.
    if (file) {
        fd.release();
    }
    return file;
}

// One line without its line end; a CR directly before the LF belongs to the line end.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            // Only a CR directly before the LF is dropped, and a lone CR elsewhere stays in the
            // line; "a=1\r\n" gives "a=1".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    // True for a last line that has bytes but no LF; false only at end of file with nothing read,
    // so the file's final LF yields no extra empty line.
    return any;
}

void reportMissing(const std::string& path, ConfigReader reader, const ActivityLog* log,
                   const ConfigMessageSink& sink) {
    // The wizard only collects the message through its sink, while stdout and the log are for the
    // other readers.
    if (reader == ConfigReader::Wizard) {
        if (sink) {
            sink("INI-Datei konnte nicht gefunden werden.\n" + path);
        }
        return;
    }
    std::cout << " [error] unable to find config (" << path << ")\n" << std::flush;
    if (log != nullptr) {
        log->append("[error] unable to locate config file at " + path);
    }
}

// Unknown keys are ignored, and so are select and csv_encoding when the reader is Pollwerk.
void applyGlobalKey(GlobalSettings& g, const ConfigLine& l, ConfigReader reader) {
    const std::string& k = l.key;
    if (k == "system") {
        g.system = l.value;
    } else if (k == "dsn") {
        g.dsn = l.value;
    } else if (k == "user") {
        g.user = l.value;
    } else if (k == "pass") {
        g.pass = l.value;
    } else if (k == "table") {
        g.table = l.value;
    } else if (k == "log") {
        g.log = l.value;
    } else if (k == "sql") {
        g.sql = l.value;
    } else if (k == "select" && reader != ConfigReader::Pollwerk) {
        g.select = l.value;
    } else if (k == "csv_encoding" && reader != ConfigReader::Pollwerk) {
        g.csvEncoding = l.value;
    } else if (k == "parallel") {
        const std::int32_t n = parseNumber(l.value).value_or(0);
        // A value outside 1..kMaxParallel, or one that is not a number, becomes 0, meaning the
        // default; "20000" gives 0 and "8" gives 8.
        g.parallel = n >= 1 && n <= kMaxParallel ? n : 0;
    } else if (k == "deadline") {
        // Negative or non-numeric deadlines become 0.
        g.deadline = std::max(parseNumber(l.value).value_or(0), 0);
    }
}

void applyNodeKey(NodeEntry& n, const ConfigLine& l) {
    const std::string& k = l.key;
    if (k == "host") {
        n.host = l.value;
    } else if (k == "user") {
        n.user = l.value;
    } else if (k == "pass") {
        n.pass = l.value;
    } else if (k == "interval") {
        // interval and port keep their previous value (180 and 80 from NodeEntry) when the text is
        // not a number.
        n.interval = parseNumber(l.value).value_or(n.interval);
    } else if (k == "port") {
        n.port = parseNumber(l.value).value_or(n.port);
    } else if (k == "uri") {
        n.uri = l.value;
    } else if (k == "deadline") {
        n.deadline = std::max(parseNumber(l.value).value_or(0), 0);
    }
}

}  // namespace

ConfigLine parseConfigLine(std::string_view line) {
    ConfigLine out;
    // Only a '#' in the very first column makes a comment; an indented '#' line is split like any
    // other.
    if (!line.empty() && line.front() == '#') {
        return out;
    }
    bool inKey = true;
    for (char c : line) {
        // Every '=' ends the key and is itself dropped, so "a=b=c" gives key "a" and value "bc".
        if (c == '=') {
            inKey = false;
        } else if (inKey) {
            out.key.push_back(c);
        } else {
            out.value.push_back(c);
        }
    }
    out.key = trimmed(out.key, kBlanks);
    out.value = trimmed(out.value, kBlanks);
    // A section is a key that is bracketed after trimming, so "[Global]" gives key "Global".
    if (out.key.size() >= 2 && out.key.front() == '[' && out.key.back() == ']') {
        out.key = out.key.substr(1, out.key.size() - 2);
        out.isSection = true;
    }
    return out;
}

std::optional<std::int32_t> parseNumber(std::string_view text) {
    std::size_t i = 0;
    // Leading white space is a space or any character from tab through carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // The bound is 2^31 so that "-2147483648" still parses; a longer run of digits stops here
        // before the int64 could overflow.
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    if (negative) {
        value = -value;
    }
    // After the sign is applied, only a positive 2147483648 is left to reject.
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

GlobalSettings defaultGlobalSettings(ConfigReader reader) {
    GlobalSettings g;
    g.log = kDefaultLogPath;
    g.sql = reader == ConfigReader::Export ? kExportSqlDefault : kPollwerkSqlDefault;
    g.select = kSelectDefault;
    return g;
}

namespace {

bool loadConfigReporting(Config& cfg, const std::string& path, ConfigReader reader,
                         const ActivityLog* log, const ConfigMessageSink& wizardSink) {
    cfg.global = defaultGlobalSettings(reader);
    NodeEntry entry;
    // Keys before the first section header are dropped, since neither inGlobal nor deviceSections
    // is set yet.
    bool inGlobal = false;
    int deviceSections = 0;

    FilePtr file = openForReading(path);
    if (!file) {
        reportMissing(path, reader, log, wizardSink);
        return false;
    }
    std::string raw;
    while (readLine(file.get(), raw)) {
        const ConfigLine line = parseConfigLine(raw);
        if (line.isSection) {
            if (line.key == "Global") {
                inGlobal = true;
            } else {
                inGlobal = false;
                ++deviceSections;
                // A finished device is stored when the next device header arrives, so the first
                // header stores nothing.
                if (deviceSections > 1) {
                    cfg.nodes.push_back(entry);
                    entry = NodeEntry{};
                }
                // The section name serves as the device's host until a host key in the section
                // replaces it.
                entry.host = line.key;
            }
        }
        if (inGlobal) {
            applyGlobalKey(cfg.global, line, reader);
        } else if (deviceSections > 0) {
            applyNodeKey(entry, line);
        }
    }
    // The last device has no header after it, so it is stored here.
    if (deviceSections > 0) {
        cfg.nodes.push_back(entry);
    }
    return true;
}

}  // namespace

bool loadConfig(Config& cfg, const std::string& path, ConfigReader reader, const ActivityLog& log) {
    return loadConfigReporting(cfg, path, reader, &log, {});
}

bool loadConfig(Config& cfg, const std::string& path, ConfigReader reader,
                const ConfigMessageSink& wizardSink) {
    return loadConfigReporting(cfg, path, reader, nullptr, wizardSink);
}

bool loadProgramConfig(Config& cfg, const std::string& path, ConfigReader reader,
                       ActivityLog& log) {
    // The log is pointed at the reader's default so that a missing file is reported somewhere.
    // Because the defaults are set before the open, cfg.global.log is that default again when the
    // file cannot be read.
    log.setPath(defaultGlobalSettings(reader).log);
    const bool loaded = loadConfig(cfg, path, reader, log);
    log.setPath(cfg.global.log);
    return loaded;
}

}  // namespace ixan
