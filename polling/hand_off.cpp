#include "polling/hand_off.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/activity_log.h"
#include "common/fd_io.h"
#include "events/export_parser.h"
#include "polling/percent_decode.h"

namespace ixan {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string nowStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return formatLogStamp(local);
}

std::string describeBytes(std::uint64_t bytes) {
    if (bytes < kMiB) {
        return std::to_string(bytes) + " bytes";
    }
    return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
}

// One refused line for the operator: when, which device, why, and the line itself.
std::string refusedLinesText(const std::string& device, const StoreOutcome& outcome) {
    const std::string stamp = nowStamp();
    std::string text;
    for (const RefusedLine& refused : outcome.refused) {
        text += stamp + '\t' + device + '\t' + refused.reason + '\t' + refused.line + '\n';
    }
    return text;
}

}  // namespace

std::string spoolDeviceKey(const NodeEntry& device) {
    std::string key = device.host + ":" + std::to_string(device.port);
    if (device.uri.empty() || device.uri.front() != '/') {
        key += '/';
    }
    return key + device.uri;
}

HandOffDeps standardHandOffDeps() {
    HandOffDeps deps;
    deps.settings = &spoolSettingsFromStore;
    deps.store = [](const std::string& text, bool quiet) {
        StoreOptions options;
        options.logConnectFailure = !quiet;
        return storeExport(text, processConfig().global, std::cout, options);
    };
    return deps;
}

std::size_t countExportRecords(const std::string& text) {
    std::size_t records = 0;
    bool content = false;
    for (const char c : text) {
        if (c == '\n') {
            records += content ? 1 : 0;
            content = false;
        } else if (c != '\r' && c != '\0') {
            content = true;
        }
    }
    return records;
}

HandOff::HandOff(HandOffDeps deps) : deps_(std::move(deps)) {}

HandOff::~HandOff() {
    for (const Held& held : held_) {
        logActivity("[error] " + std::to_string(held.events) + " events of " + held.device +
                    " lost: neither the spool nor the database could take them before the end");
    }
}

std::size_t HandOff::waitingExports() const {
    return waiting_.size() + held_.size();
}

std::uint64_t HandOff::waitingBytes() const {
    std::uint64_t bytes = 0;
    for (const SpoolEntry& entry : waiting_) {
        bytes += entry.bytes;
    }
    for (const Held& held : held_) {
        bytes += held.body.size();
    }
    return bytes;
}

void HandOff::spoolTrouble(const std::string& error) {
    // Once per kind of trouble: the file named in the text changes with every attempt.
    const std::size_t colon = error.rfind(": ");
    const std::string kind = colon == std::string::npos ? error : error.substr(colon + 2);
    if (kind != spoolError_) {
        logActivity("[error] spool " + settings_.folder + ": " + error);
        spoolError_ = kind;
    }
}

std::optional<std::string> HandOff::deviceOf(const SpoolEntry& entry) {
    if (const auto known = devices_.find(entry.name); known != devices_.end()) {
        return known->second;
    }
    std::string device;
    std::string error;
    if (readSpoolDevice(entry, device, error) != SpoolRead::Ok) {
        return std::nullopt;
    }
    devices_[entry.name] = device;
    return device;
}

void HandOff::reportNotStored(const std::string& device, std::size_t events,
                              const std::string& reason) {
    logActivity("[error] events not stored: " + reason + "; " + std::to_string(events) +
                " events of " + device + " wait in the spool " + settings_.folder +
                " (exports waiting: " + std::to_string(waiting_.size()) + ", " +
                describeBytes(waitingBytes()) + ")");
}

bool HandOff::finishStored(const SpoolEntry* entry, const std::string& device,
                           const StoreOutcome& outcome, bool fromSpool) {
    if (!outcome.refused.empty()) {
        std::string error;
        if (!appendRefusedLines(settings_.folder, refusedLinesText(device, outcome), error)) {
            // The accepted rows are in; the export stays until its refused lines are kept.
            spoolTrouble(error);
            blocked_ = error;
            return false;
        }
        logActivity("[error] " + std::to_string(outcome.refused.size()) + " events of " + device +
                    " refused by the database for good (" + outcome.refused.front().reason +
                    "); the lines are kept in " + settings_.folder + "/" + kRefusedLinesFile);
    }
    if (outcome.undated > 0) {
        logActivity("[error] " + std::to_string(outcome.undated) + " events of " + device +
                    " have a date in no known form (first: \"" + outcome.firstUndated +
                    "\") and were stored as written: no export range selects them");
    }
    if (entry != nullptr) {
        std::string error;
        if (!removeSpoolEntry(*entry, error)) {
            // Stored all the same; the next replay finds every row a repeat.
            spoolTrouble(error);
        }
        const std::string name = entry->name;
        std::erase_if(waiting_, [&name](const SpoolEntry& e) { return e.name == name; });
        devices_.erase(name);
        reported_.erase(name);
    }
    if (fromSpool) {
        logActivity(std::to_string(outcome.lines) + " events of " + device +
                    " stored from the spool (" + std::to_string(outcome.inserted) + " new, " +
                    std::to_string(outcome.repeats) + " stored before)");
    }
    return true;
}

Delivery HandOff::storeEntry(const SpoolEntry& entry, const std::string& device,
                             const std::string& text, bool fresh) {
    const bool reported = reported_.contains(entry.name);
    const StoreOutcome outcome = deps_.store(text, reported);
    if (outcome.stored && finishStored(&entry, device, outcome, !fresh)) {
        return Delivery{true, outcome.inserted, {}};
    }
    if (outcome.stored) {
        return Delivery{false, outcome.inserted, *blocked_};
    }
    if (!reported) {
        reportNotStored(device, countExportRecords(text), outcome.reason);
        reported_.insert(entry.name);
    }
    blocked_ = outcome.reason;
    return Delivery{false, 0, outcome.reason};
}

void HandOff::dropContainedOlder(const SpoolEntry& newest, const std::string& device,
                                 const std::string& text) {
    std::vector<SpoolEntry> older;
    for (const SpoolEntry& entry : waiting_) {
        if (entry.name < newest.name && deviceOf(entry) == device) {
            older.push_back(entry);
        }
    }
    if (older.empty()) {
        return;
    }
    const std::vector<ExportLine> newLines = splitExportLines(text);
    const std::unordered_set<std::string_view> have(newLines.begin(), newLines.end());
    for (const SpoolEntry& entry : older) {
        SpooledExport spooled;
        std::string error;
        if (readSpoolEntry(entry, spooled, error) != SpoolRead::Ok) {
            continue;
        }
        const std::vector<ExportLine> oldLines = splitExportLines(decodeDeviceBody(spooled.body));
        const bool contained =
            std::all_of(oldLines.begin(), oldLines.end(),
                        [&have](const ExportLine& l) { return have.contains(l); });
        if (contained && removeSpoolEntry(entry, error)) {
            std::erase_if(waiting_, [&entry](const SpoolEntry& e) { return e.name == entry.name; });
            devices_.erase(entry.name);
            reported_.erase(entry.name);
        }
    }
}

void HandOff::flushHeld(bool spoolUsable) {
    while (!held_.empty()) {
        Held& held = held_.front();
        if (spoolUsable) {
            SpoolWriter writer(settings_.folder, held.device);
            writer.write(held.body);
            if (std::optional<SpoolEntry> entry = writer.commit()) {
                spoolError_.clear();
                held_.erase(held_.begin());  // the scan that follows finds it
                continue;
            }
            spoolTrouble(writer.error());
        }
        const StoreOutcome outcome = deps_.store(decodeDeviceBody(held.body), true);
        if (!outcome.stored || !finishStored(nullptr, held.device, outcome, false)) {
            return;
        }
        held_.erase(held_.begin());
    }
}

void HandOff::replay() {
    settings_ = deps_.settings();
    blocked_.reset();
    std::string error;
    if (!prepareSpoolFolder(settings_.folder, settings_.databaseFolder, error)) {
        spoolTrouble(error);
        flushHeld(false);
        return;
    }
    flushHeld(true);
    std::vector<SpoolEntry> entries;
    if (!scanSpool(settings_.folder, entries, error)) {
        spoolTrouble(error);
        return;
    }
    waiting_ = entries;
    if (std::exchange(firstReplay_, false) && !entries.empty()) {
        logActivity("spool " + settings_.folder +
                    " holds exports that are not stored yet: " + std::to_string(entries.size()) +
                    " (" + describeBytes(waitingBytes()) + "); storing them now");
    }
    for (const SpoolEntry& entry : entries) {
        SpooledExport spooled;
        switch (readSpoolEntry(entry, spooled, error)) {
            case SpoolRead::Ok:
                break;
            case SpoolRead::Gone:  // stored by another process meanwhile
                std::erase_if(waiting_,
                              [&entry](const SpoolEntry& e) { return e.name == entry.name; });
                continue;
            case SpoolRead::NotSpool:
                if (setSpoolEntryAside(entry, error)) {
                    logActivity("[error] " + error + "; renamed to " + entry.name + ".bad");
                }
                std::erase_if(waiting_,
                              [&entry](const SpoolEntry& e) { return e.name == entry.name; });
                continue;
            case SpoolRead::Unreadable:
                spoolTrouble(error);
                return;
        }
        devices_[entry.name] = spooled.device;
        if (!storeEntry(entry, spooled.device, decodeDeviceBody(spooled.body), false).stored) {
            return;
        }
    }
}

bool HandOff::mayPoll() {
    const std::uint64_t bytes = waitingBytes();
    const bool pause = !held_.empty() || bytes >= settings_.limitBytes;
    if (pause && !paused_) {
        if (!held_.empty()) {
            logActivity(
                "[error] polling paused: exports held in memory: " + std::to_string(held_.size()) +
                ", until the spool " + settings_.folder + " or the database can take them");
        } else {
            logActivity("[error] polling paused: the spool " + settings_.folder + " holds " +
                        describeBytes(bytes) + ", over its limit of " +
                        describeBytes(settings_.limitBytes) +
                        ", until the database takes the waiting events");
        }
    } else if (!pause && paused_) {
        logActivity("polling resumed: the spool " + settings_.folder + " can take exports again");
    }
    paused_ = pause;
    return !pause;
}

Delivery HandOff::deliver(const NodeEntry& device, const std::string& body) {
    const std::string key = spoolDeviceKey(device);
    std::string error;
    std::optional<SpoolEntry> entry;
    if (prepareSpoolFolder(settings_.folder, settings_.databaseFolder, error)) {
        SpoolWriter writer(settings_.folder, key);
        writer.write(body);
        entry = writer.commit();
        error = writer.error();
    }
    const std::string text = decodeDeviceBody(body);
    if (!entry) {
        spoolTrouble(error);
        StoreOutcome outcome;
        if (blocked_) {
            outcome.reason = *blocked_;
        } else {
            outcome = deps_.store(text, false);
        }
        if (outcome.stored && finishStored(nullptr, key, outcome, false)) {
            return Delivery{true, outcome.inserted, {}};
        }
        const std::size_t events = countExportRecords(text);
        held_.push_back(Held{key, body, events});
        const std::string reason = outcome.stored ? *blocked_ : outcome.reason;
        logActivity("[error] events not stored: " + reason + "; " + std::to_string(events) +
                    " events of " + key + " held in memory: the spool cannot take them (" + error +
                    ")");
        return Delivery{false, outcome.inserted, reason};
    }
    spoolError_.clear();
    waiting_.push_back(*entry);
    devices_[entry->name] = key;
    dropContainedOlder(*entry, key, text);
    if (blocked_) {
        reportNotStored(key, countExportRecords(text), *blocked_);
        reported_.insert(entry->name);
        return Delivery{false, 0, *blocked_};
    }
    return storeEntry(*entry, key, text, true);
}

}  // namespace ixan
