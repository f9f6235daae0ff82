/*
 * Keeps each device's health in a HealthBook and turns it into text. makeHealthBook and
 * replaceDevices build and rebuild the device list from the configuration, recordOutcome folds
 * each poll outcome into its device and returns journal lines, and finishCycle closes a cycle's
 * counts. statusText sums the book up in one line, and deviceStatusJson with deviceStatusFileName
 * renders one device's status file. index maps host and port to a position in devices, so the two
 * must always change together.
 */
#include "service/device_health.h"

#include <cstdio>
#include <ctime>

#include "common/activity_log.h"

namespace ixan {

namespace {

std::string deviceName(const DeviceHealth& d) {
    const bool ipv6 = d.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + d.host + "]" : d.host) + ":" + std::to_string(d.port);
}

const char* failureWord(PollFailure f) {
    switch (f) {
        case PollFailure::Fetch:
            return "poll";
        case PollFailure::Store:
            return "store";
        case PollFailure::None:
            break;
    }
    return "none";
}

// localtime_r fills a caller's struct, and formatLogStamp formats the time as the activity log
// stamps it.
std::string localStamp(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return formatLogStamp(local);
}

std::string utcStamp(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[80];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20U) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(byte));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A time as seconds and as text, null when it never happened.
std::string jsonTime(const char* name, std::int64_t seconds) {
    // For "last_attempt" the key is "\"last_attempt\": "; dropping its last three characters
    // leaves "\"last_attempt", which "_utc\"" extends into the second key, "last_attempt_utc".
    const std::string key = "\"" + std::string(name) + "\": ";
    if (seconds == 0) {
        return key + "null, " + key.substr(0, key.size() - 3) + "_utc\": null";
    }
    return key + std::to_string(seconds) + ", " + key.substr(0, key.size() - 3) + "_utc\": \"" +
           utcStamp(seconds) + "\"";
}

DeviceHealth* findDevice(HealthBook& book, const PollOutcome& o) {
    // Devices are found by host and port together.
    const auto it = book.index.find({o.host, o.port});
    if (it != book.index.end()) {
        return &book.devices[it->second];
    }
    // A device the book was not made for (the configuration changed): take it in.
    DeviceHealth d;
    d.host = o.host;
    d.port = o.port;
    d.interval = o.interval;
    // The current size is the position that push_back gives the new entry.
    book.index[{o.host, o.port}] = book.devices.size();
    book.devices.push_back(d);
    return &book.devices.back();
}

}  // namespace

HealthBook makeHealthBook(const std::vector<NodeEntry>& devices) {
    HealthBook book;
    for (const NodeEntry& n : devices) {
        const auto key = std::make_pair(n.host, n.port);
        // The first entry for a host and port wins, together with its interval.
        if (book.index.count(key) != 0) {
            continue;
        }
        DeviceHealth d;
        d.host = n.host;
        d.port = n.port;
        d.interval = n.interval;
        book.index[key] = book.devices.size();
        book.devices.push_back(d);
    }
    return book;
}

std::vector<DeviceHealth> replaceDevices(HealthBook& book, const std::vector<NodeEntry>& devices) {
    HealthBook fresh = makeHealthBook(devices);
    std::vector<DeviceHealth> gone;
    for (DeviceHealth& old : book.devices) {
        const auto it = fresh.index.find({old.host, old.port});
        if (it == fresh.index.end()) {
            // The moved-from entries are dropped when book.devices is replaced below.
            gone.push_back(std::move(old));
            continue;
        }
        DeviceHealth& kept = fresh.devices[it->second];
        // The old health replaces the fresh entry, but the newly configured interval is kept.
        const std::int32_t interval = kept.interval;
        kept = std::move(old);
        kept.interval = interval;
    }
    // Only the devices and the index change; the book's cycle fields stay.
    book.devices = std::move(fresh.devices);
    book.index = std::move(fresh.index);
    return gone;
}

std::vector<std::string> recordOutcome(HealthBook& book, const PollOutcome& o, std::int64_t now) {
    DeviceHealth& d = *findDevice(book, o);
    std::vector<std::string> lines;
    // The cycle counts as having polled, and events add up until finishCycle.
    book.currentCyclePolled = true;
    book.eventsInCurrentCycle += o.eventsStored;
    d.interval = o.interval;
    d.lastAttempt = o.attemptedAt;
    d.eventsStoredLast = o.eventsStored;
    d.eventsStoredTotal += o.eventsStored;

    if (o.failure == PollFailure::None) {
        // A recovery line goes out only when the previous attempt failed, for example "poll works
        // again after 3 failed attempts".
        if (d.failure != PollFailure::None) {
            lines.push_back("<5>device " + deviceName(d) + ": " + failureWord(d.failure) +
                            " works again after " + std::to_string(d.consecutiveFailures) +
                            (d.consecutiveFailures == 1 ? " failed attempt" : " failed attempts"));
        }
        d.lastSuccess = o.attemptedAt;
        d.failure = PollFailure::None;
        d.consecutiveFailures = 0;
        // Resetting the gate means the next failure is journaled at once.
        d.journalAt = 0;
        d.journalSkipped = 0;
        return lines;
    }

    // A change of failure class, including a first failure after success, restarts the count at 1
    // and is always journaled.
    const bool newClass = d.failure != o.failure;
    d.failure = o.failure;
    d.consecutiveFailures = newClass ? 1 : d.consecutiveFailures + 1;
    d.lastError = o.error;
    d.lastErrorAt = o.attemptedAt;
    // The same class is journaled again only kJournalRepeatSeconds after the last line: polled
    // every 60 s from T, lines go out at T and at T+3600, the second reading "61 attempts in a
    // row, 59 not shown".
    if (newClass || now - d.journalAt >= kJournalRepeatSeconds) {
        std::string line = "<3>device " + deviceName(d) + ": " + failureWord(o.failure) + " failed";
        if (!newClass) {
            line += " again (" + std::to_string(d.consecutiveFailures) + " attempts in a row, " +
                    std::to_string(d.journalSkipped) + " not shown)";
        }
        lines.push_back(line + ": " + (o.error.empty() ? "no reason given" : o.error));
        d.journalAt = now;
        d.journalSkipped = 0;
    } else {
        ++d.journalSkipped;
    }
    return lines;
}

void finishCycle(HealthBook& book, std::int64_t now) {
    // lastCycleAt moves every cycle; the last-poll figures move only when a device was polled, so
    // idle cycles keep the previous figures.
    book.lastCycleAt = now;
    if (book.currentCyclePolled) {
        book.lastPollCycleAt = now;
        book.eventsInLastPollCycle = book.eventsInCurrentCycle;
    }
    book.currentCyclePolled = false;
    book.eventsInCurrentCycle = 0;
}

std::string statusText(const HealthBook& book, std::size_t spoolWaiting) {
    const std::size_t total = book.devices.size();
    if (total == 0) {
        return "no devices configured" +
               (book.lastCycleAt != 0 ? "; last cycle " + localStamp(book.lastCycleAt) : "");
    }
    std::size_t polled = 0;
    std::vector<std::string> failing;
    for (const DeviceHealth& d : book.devices) {
        // Counts the devices attempted at least once.
        polled += d.lastAttempt != 0 ? 1 : 0;
        if (d.failure != PollFailure::None) {
            failing.push_back(deviceName(d));
        }
    }
    std::string text = std::to_string(total) + (total == 1 ? " device, " : " devices, ") +
                       std::to_string(polled) + " polled, " + std::to_string(failing.size()) +
                       " failing";
    // A few names help; a thousand would not fit a status line.
    constexpr std::size_t kNamed = 3;
    if (!failing.empty()) {
        text += " (";
        for (std::size_t i = 0; i < failing.size() && i < kNamed; ++i) {
            text += (i == 0 ? "" : ", ") + failing[i];
        }
        // With five failing devices, the first three are named, followed by ", ...".
        text += failing.size() > kNamed ? ", ...)" : ")";
    }
    if (book.lastPollCycleAt != 0) {
        text += "; " + std::to_string(book.eventsInLastPollCycle) +
                " events stored in the last poll at " + localStamp(book.lastPollCycleAt);
    }
    text += "; " + std::to_string(spoolWaiting) + (spoolWaiting == 1 ? " export" : " exports") +
            " waiting in the spool";
    if (book.lastCycleAt != 0) {
        text += "; last cycle " + localStamp(book.lastCycleAt);
    }
    return text;
}

std::string deviceStatusJson(const DeviceHealth& d, std::int64_t now) {
    // "waiting" before the first attempt; after that, the last attempt's result decides.
    const char* state = d.lastAttempt == 0               ? "waiting"
                        : d.failure == PollFailure::None ? "ok"
                                                         : "failing";
    std::string json = "{\n";
    json += "  \"host\": " + jsonString(d.host) + ",\n";
    json += "  \"port\": " + std::to_string(d.port) + ",\n";
    json += "  \"interval\": " + std::to_string(d.interval) + ",\n";
    json += "  \"state\": \"" + std::string(state) + "\",\n";
    json += "  \"failure\": " +
            (d.failure == PollFailure::None ? std::string("null")
                                            : "\"" + std::string(failureWord(d.failure)) + "\"") +
            ",\n";
    json += "  " + jsonTime("last_attempt", d.lastAttempt) + ",\n";
    json += "  " + jsonTime("last_success", d.lastSuccess) + ",\n";
    json += "  " + jsonTime("last_error_at", d.lastErrorAt) + ",\n";
    json += "  \"last_error\": " +
            (d.lastError.empty() ? std::string("null") : jsonString(d.lastError)) + ",\n";
    json += "  \"consecutive_failures\": " + std::to_string(d.consecutiveFailures) + ",\n";
    json += "  \"events_stored_last\": " + std::to_string(d.eventsStoredLast) + ",\n";
    json += "  \"events_stored_total\": " + std::to_string(d.eventsStoredTotal) + ",\n";
    // "updated" carries the now the caller passes in.
    json += "  " + jsonTime("updated", now) + "\n";
    return json + "}\n";
}

std::string deviceStatusFileName(const DeviceHealth& d) {
    std::string name;
    // For example, host "fe80::1%eth0" with port 80 gives "fe80::1_eth0_80.json".
    for (char c : d.host) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-';
        name += keep ? c : '_';
    }
    // An empty name or a lone "." or ".." gets a "_" prefix, so "." gives "_._80.json".
    if (name.empty() || name == "." || name == "..") {
        name = "_" + name;
    }
    return name + "_" + std::to_string(d.port) + ".json";
}

}  // namespace ixan
