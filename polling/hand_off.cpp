/*
 * Gives the device-to-database hand-off its working. Each delivered body is committed to the spool
 * first, then stored through the store callback, and its spool file is removed only once that
 * store counts as durable. State is shared across calls: waiting_ mirrors the spool, devices_
 * caches each entry's device key, reported_ keeps a failure to one log line per entry, and
 * blocked_ records why the database failed this cycle so later deliveries skip the store. replay
 * loads settings_ and clears blocked_, so it opens each cycle; a round runs beginRound, syncRound,
 * deliverSpooled per export, then settle. A body the spool cannot take is stored from memory or
 * kept in held_, which pauses polling.
 */
#include "polling/hand_off.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/activity_log.h"
#include "common/fd_io.h"
#include "events/export_parser.h"
#include "polling/body_lines.h"
#include "polling/percent_decode.h"

namespace ixan {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Uses localtime_r, the reentrant form, so the stamp does not share a static buffer with other
// threads.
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
    // Rounds to the nearest MiB: 1572864 bytes (1.5 MiB) gives (1572864 + 524288) / 1048576 = 2
    // MiB. Anything below 1 MiB keeps its exact byte count.
    return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
}

// One refused line for the operator: when, which device, why, and the line itself.
std::string refusedLinesText(const std::string& device, const StoreOutcome& outcome) {
    // One stamp for every refused line of the outcome, so they read as one batch.
    const std::string stamp = nowStamp();
    std::string text;
    for (const RefusedLine& refused : outcome.refused) {
        // Tab-separated, so time, device, reason and line stay separate columns.
        text += stamp + '\t' + device + '\t' + refused.reason + '\t' + refused.line + '\n';
    }
    return text;
}

// Hands the lines of an entry to `each` piece by piece until it returns false. True when
// every piece was read and taken.
bool forEachLinePiece(const SpoolEntry& entry,
                      const std::function<bool(std::vector<ExportLine>&)>& each) {
    // The device key that open reads is not needed here; only the lines are.
    SpoolBodyReader reader;
    std::string key;
    if (!reader.open(entry, key).ok()) {
        return false;
    }
    BodyLineSource lines(reader);
    std::vector<ExportLine> piece;
    while (lines.next(piece)) {
        if (!each(piece)) {
            return false;
        }
    }
    // False when a read error ended the lines early, so a partial read never counts as the whole
    // export.
    return lines.status().ok();
}

}  // namespace

std::string spoolDeviceKey(const NodeEntry& device) {
    std::string key = device.host + ":" + std::to_string(device.port);
    // Host "a", port 80 and uri "x" give "a:80/x", the same key as uri "/x". An empty uri gives
    // "a:80/".
    if (device.uri.empty() || device.uri.front() != '/') {
        key += '/';
    }
    return key + device.uri;
}

HandOffDeps standardHandOffDeps(const Config& config, const ActivityLog& log) {
    HandOffDeps deps;
    deps.settings = &spoolSettingsFromStore;
    // One connection for the store runs of a cycle.
    auto store = std::make_shared<EventStore>(std::cout);
    // Decided once, when the deps are built, not at every store run.
    const bool progress = !standardOutputDiscarded();
    // config and log are captured by reference, hence the outlive rule; config.global is read at
    // each call, so a reload takes effect on the next store run.
    deps.store = [store, progress, &config, &log](ExportLineSource& lines, bool quiet) {
        StoreOptions options;
        options.logConnectFailure = !quiet;
        options.progress = progress;
        options.log = &log;
        return store->store(lines, config.global, options);
    };
    // All closures share the one EventStore, so group, sync and close act on the connection the
    // store runs used.
    deps.endCycle = [store] { store->close(); };
    deps.sync = [store] { return store->sync().ok(); };
    deps.beginGroup = [store] { store->beginGroup(); };
    deps.endGroup = [store] { return store->endGroup().ok(); };
    return deps;
}

std::size_t countExportRecords(const std::string& text) {
    RecordCounter counter;
    counter.add(text);
    return counter.records();
}

bool standardOutputDiscarded() {
    struct stat out {};
    struct stat null {};
    // Compares device numbers: true only when stdout is a character device with the same st_rdev
    // as /dev/null. A failed fstat or stat gives false.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(out.st_mode) && out.st_rdev == null.st_rdev;
}

HandOff::HandOff(HandOffDeps deps, const ActivityLog& log) : deps_(std::move(deps)), log_(log) {}

HandOff::~HandOff() {
    // Each held body is named with its event count, counted when it was held.
    for (const Held& held : held_) {
        log_.append("[error] " + std::to_string(held.events) + " events of " + held.device +
                    " lost: neither the spool nor the database could take them before the end");
    }
}

std::size_t HandOff::waitingExports() const {
    // Spool entries count as last scanned plus those delivered since; another process may have
    // removed some meanwhile.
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
    // "write a.tmp: disk full" and "write b.tmp: disk full" both give the kind "disk full", so
    // only the first is logged. Text with no ": " is its own kind. spoolError_ is cleared whenever
    // a spool commit works, so a recurring trouble is logged again.
    const std::string kind = colon == std::string::npos ? error : error.substr(colon + 2);
    if (kind != spoolError_) {
        log_.append("[error] spool " + settings_.folder + ": " + error);
        spoolError_ = kind;
    }
}

std::optional<std::string> HandOff::deviceOf(const SpoolEntry& entry) {
    // Caches the key read from the spool file. nullopt on a failed read compares unequal to every
    // device, so dropContainedOlder keeps such entries.
    if (const auto known = devices_.find(entry.name); known != devices_.end()) {
        return known->second;
    }
    std::string device;
    if (!readSpoolDevice(entry, device).ok()) {
        return std::nullopt;
    }
    devices_[entry.name] = device;
    return device;
}

void HandOff::reportNotStored(const std::string& device, std::size_t events,
                              const std::string& reason) {
    // The counts come from waiting_ and the held bodies, so they include the export being
    // reported.
    log_.append("[error] events not stored: " + reason + "; " + std::to_string(events) +
                " events of " + device + " wait in the spool " + settings_.folder +
                " (exports waiting: " + std::to_string(waiting_.size()) + ", " +
                describeBytes(waitingBytes()) + ")");
}

bool HandOff::finishStored(const SpoolEntry* entry, const std::string& device,
                           const StoreOutcome& outcome, bool fromSpool) {
    // False only when refused lines could not be written out. blocked_ then stops further stores
    // in this cycle, and the spool entry stays because its refused lines would otherwise be lost.
    if (!outcome.refused.empty()) {
        if (Status kept = appendRefusedLines(settings_.folder, refusedLinesText(device, outcome));
            !kept.ok()) {
            // The accepted rows are in; the export stays until its refused lines are kept.
            spoolTrouble(kept.message());
            blocked_ = kept.message();
            return false;
        }
        log_.append("[error] " + std::to_string(outcome.refused.size()) + " events of " + device +
                    " refused by the database for good (" + outcome.refused.front().reason +
                    "); the lines are kept in " + settings_.folder + "/" + kRefusedLinesFile);
    }
    if (outcome.undated > 0) {
        log_.append("[error] " + std::to_string(outcome.undated) + " events of " + device +
                    " have a date in no known form (first: \"" + outcome.firstUndated +
                    "\") and were stored as written: no export range selects them");
    }
    // A null entry is a body stored from memory: there is no spool file to remove.
    if (entry != nullptr) {
        // Inside a round, removal waits for settle, after the group commit. Outside, the file goes
        // only when sync is absent or reports success. Otherwise the file stays while the entry
        // leaves waiting_, and the next scan finds it again.
        if (inRound_) {
            storedUnsynced_.push_back(*entry);
        } else if (!deps_.sync || deps_.sync()) {
            if (Status removed = removeSpoolEntry(*entry); !removed.ok()) {
                // Stored all the same; the next replay finds every row a repeat.
                spoolTrouble(removed.message());
            }
        }
        const std::string name = entry->name;
        std::erase_if(waiting_, [&name](const SpoolEntry& e) { return e.name == name; });
        devices_.erase(name);
        reported_.erase(name);
    }
    if (fromSpool) {
        log_.append(std::to_string(outcome.lines) + " events of " + device +
                    " stored from the spool (" + std::to_string(outcome.inserted) + " new, " +
                    std::to_string(outcome.repeats) + " stored before)");
    }
    return true;
}

// Counts records in raw 1 MiB pieces of the spool file; zero when it cannot be opened.
std::size_t HandOff::recordsOf(const SpoolEntry& entry) {
    SpoolBodyReader reader;
    std::string device;
    RecordCounter counter;
    if (reader.open(entry, device).ok()) {
        std::string piece;
        while (reader.read(piece, 1024 * 1024)) {
            counter.add(piece);
            piece.clear();
        }
    }
    return counter.records();
}

Delivery HandOff::storeEntry(const SpoolEntry& entry, const std::string& device, bool fresh) {
    // An entry whose failure is already logged is stored quietly, so a database that stays down
    // adds no connect-failure lines.
    const bool reported = reported_.contains(entry.name);
    SpoolBodyReader reader;
    std::string key;
    StoreOutcome outcome;
    if (Status opened = reader.open(entry, key); !opened.ok()) {
        outcome.status = std::move(opened);
    } else {
        BodyLineSource lines(reader);
        outcome = deps_.store(lines, reported);
    }
    // fresh means delivered this cycle, so no "stored from the spool" line is written for it.
    if (outcome.status.ok() && finishStored(&entry, device, outcome, !fresh)) {
        return Delivery{Status::success(), outcome.inserted};
    }
    // Stored, but its refused lines could not be kept: the error carries blocked_, and the
    // inserted rows are still counted.
    if (outcome.status.ok()) {
        return Delivery{Status::error(ErrorKind::Other, *blocked_), outcome.inserted};
    }
    // Only the first failure of an entry is logged with its record count; later ones just set
    // blocked_.
    if (!reported) {
        reportNotStored(device, recordsOf(entry), outcome.status.message());
        reported_.insert(entry.name);
    }
    blocked_ = outcome.status.message();
    return Delivery{outcome.status, 0};
}

// An older export of the same device, one whose name sorts before the newest's, is dropped when
// every one of its lines also appears in the newest, which then carries them all.
void HandOff::dropContainedOlder(const SpoolEntry& newest, const std::string& device) {
    std::vector<SpoolEntry> older;
    for (const SpoolEntry& entry : waiting_) {
        if (entry.name < newest.name && deviceOf(entry) == device) {
            older.push_back(entry);
        }
    }
    if (older.empty()) {
        return;
    }
    // The lines of the newest export; only ever needed while older ones of the same device
    // wait, that is while the database is away.
    std::unordered_set<std::string> have;
    const bool read = forEachLinePiece(newest, [&have](std::vector<ExportLine>& piece) {
        for (ExportLine& line : piece) {
            have.insert(std::move(line));
        }
        return true;
    });
    // If the newest export cannot be read in full, nothing is dropped.
    if (!read) {
        return;
    }
    for (const SpoolEntry& entry : older) {
        // all_of returning false stops reading at the first line the newest lacks. A read error
        // also counts as not contained, so that entry stays.
        const bool contained = forEachLinePiece(entry, [&have](std::vector<ExportLine>& piece) {
            return std::all_of(piece.begin(), piece.end(),
                               [&have](const ExportLine& l) { return have.contains(l); });
        });
        if (contained && removeSpoolEntry(entry).ok()) {
            std::erase_if(waiting_, [&entry](const SpoolEntry& e) { return e.name == entry.name; });
            devices_.erase(entry.name);
            reported_.erase(entry.name);
        }
    }
}

void HandOff::flushHeld(bool spoolUsable) {
    // Works from the front so the bodies keep their order. The first body that can be neither
    // spooled nor stored ends the pass, and it and the rest stay held.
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
            spoolTrouble(writer.status().message());
        }
        const std::string text = decodeDeviceBody(held.body);
        TextLineSource lines(text);
        // A spool commit that failed falls through to a direct store, quiet because the body was
        // reported when it was held.
        const StoreOutcome outcome = deps_.store(lines, true);
        if (!outcome.status.ok() || !finishStored(nullptr, held.device, outcome, false)) {
            return;
        }
        held_.erase(held_.begin());
    }
}

void HandOff::replay() {
    // Commits any round left open before rescanning; blocked_ is then cleared so the database gets
    // a fresh try this cycle.
    settle();
    settings_ = deps_.settings();
    blocked_.reset();
    if (Status prepared = prepareSpoolFolder(settings_.folder, settings_.databaseFolder);
        !prepared.ok()) {
        spoolTrouble(prepared.message());
        flushHeld(false);
        return;
    }
    flushHeld(true);
    std::vector<SpoolEntry> entries;
    if (Status scanned = scanSpool(settings_.folder, entries); !scanned.ok()) {
        spoolTrouble(scanned.message());
        return;
    }
    // The scan replaces the old view, dropping entries another process has handled.
    waiting_ = entries;
    // std::exchange makes this notice appear only on the first replay of the process.
    if (std::exchange(firstReplay_, false) && !entries.empty()) {
        log_.append("spool " + settings_.folder +
                    " holds exports that are not stored yet: " + std::to_string(entries.size()) +
                    " (" + describeBytes(waitingBytes()) + "); storing them now");
    }
    for (const SpoolEntry& entry : entries) {
        std::string device;
        const Status read = readSpoolDevice(entry, device);
        if (read.is(ErrorKind::NotFound)) {  // stored by another process meanwhile
            std::erase_if(waiting_, [&entry](const SpoolEntry& e) { return e.name == entry.name; });
            continue;
        }
        if (read.is(ErrorKind::InvalidData)) {  // no spool file
            if (setSpoolEntryAside(entry).ok()) {
                log_.append("[error] " + read.message() + "; renamed to " + entry.name + ".bad");
            }
            std::erase_if(waiting_, [&entry](const SpoolEntry& e) { return e.name == entry.name; });
            continue;
        }
        // Any other read error is spool trouble and ends the pass.
        if (!read.ok()) {
            spoolTrouble(read.message());
            return;
        }
        devices_[entry.name] = device;
        // The first failed store ends the pass. storeEntry has set blocked_, so this cycle's
        // deliveries are spooled without a try.
        if (!storeEntry(entry, device, false).status.ok()) {
            return;
        }
    }
}

bool HandOff::mayPoll() {
    const std::uint64_t bytes = waitingBytes();
    // Uses >=: with a limit of 100 MiB, exactly 100 MiB waiting pauses. The messages below log
    // only when paused_ flips, not on every call.
    const bool pause = !held_.empty() || bytes >= settings_.limitBytes;
    if (pause && !paused_) {
        if (!held_.empty()) {
            log_.append(
                "[error] polling paused: exports held in memory: " + std::to_string(held_.size()) +
                ", until the spool " + settings_.folder + " or the database can take them");
        } else {
            log_.append("[error] polling paused: the spool " + settings_.folder + " holds " +
                        describeBytes(bytes) + ", over its limit of " +
                        describeBytes(settings_.limitBytes) +
                        ", until the database takes the waiting events");
        }
    } else if (!pause && paused_) {
        log_.append("polling resumed: the spool " + settings_.folder + " can take exports again");
    }
    paused_ = pause;
    return !pause;
}

std::unique_ptr<SpoolWriter> HandOff::openSpoolWriter(const NodeEntry& device) {
    if (Status prepared = prepareSpoolFolder(settings_.folder, settings_.databaseFolder);
        !prepared.ok()) {
        spoolTrouble(prepared.message());
        return nullptr;
    }
    // The same key deliver uses, so replay and dropContainedOlder match its entries to this
    // device.
    auto writer = std::make_unique<SpoolWriter>(settings_.folder, spoolDeviceKey(device));
    if (!writer->ok()) {
        spoolTrouble(writer->status().message());
        return nullptr;
    }
    return writer;
}

Delivery HandOff::deliverSpooled(const NodeEntry& device, const SpoolEntry& entry) {
    const std::string key = spoolDeviceKey(device);
    // The commit worked, so the next spool trouble is logged again.
    spoolError_.clear();
    waiting_.push_back(entry);
    devices_[entry.name] = key;
    // Runs before the store, so redundant older exports go even while the database is away.
    dropContainedOlder(entry, key);
    // The database already failed this cycle: the export is reported once and left in the spool
    // without a store.
    if (blocked_) {
        reportNotStored(key, recordsOf(entry), *blocked_);
        reported_.insert(entry.name);
        return Delivery{Status::error(ErrorKind::Other, *blocked_), 0};
    }
    return storeEntry(entry, key, true);
}

void HandOff::endCycle() {
    settle();
    if (deps_.endCycle) {
        deps_.endCycle();
    }
}

void HandOff::beginRound() {
    inRound_ = true;
    if (deps_.beginGroup) {
        deps_.beginGroup();
    }
}

bool HandOff::syncRound() {
    // A failed sync returns false before any export of the round is stored.
    if (Status synced = syncSpool(settings_.folder); !synced.ok()) {
        spoolTrouble(synced.message());
        return false;
    }
    return true;
}

void HandOff::settle() {
    const bool wasRound = std::exchange(inRound_, false);
    // A failed group commit forgets the pending entries but keeps their files, so the next replay
    // stores them again.
    if (wasRound && deps_.endGroup && !deps_.endGroup()) {
        if (!storedUnsynced_.empty()) {
            log_.append("[error] events not stored: the commit of " +
                        std::to_string(storedUnsynced_.size()) +
                        " exports failed; they wait in the spool " + settings_.folder +
                        " and are stored again");
        }
        storedUnsynced_.clear();
        return;
    }
    if (storedUnsynced_.empty()) {
        return;
    }
    // Without a successful database sync the files stay; their rows come back as repeats on the
    // next replay.
    if (deps_.sync && !deps_.sync()) {
        // Not known to be durable: the files stay, and the next replay stores them again
        // (repeats, refused by the table's keys).
        storedUnsynced_.clear();
        return;
    }
    for (const SpoolEntry& entry : std::exchange(storedUnsynced_, {})) {
        if (Status removed = removeSpoolEntry(entry, false); !removed.ok()) {
            spoolTrouble(removed.message());
        }
    }
}

Delivery HandOff::deliver(const NodeEntry& device, const std::string& body) {
    const std::string key = spoolDeviceKey(device);
    std::optional<SpoolEntry> entry;
    // Spools first. If preparation fails, its message becomes the spool error logged below.
    Status spooled = prepareSpoolFolder(settings_.folder, settings_.databaseFolder);
    if (spooled.ok()) {
        SpoolWriter writer(settings_.folder, key);
        writer.write(body);
        entry = writer.commit();
        spooled = writer.status();
    }
    const std::string error = spooled.message();
    // Committed: the same path as a body spooled while it arrived.
    if (entry) {
        return deliverSpooled(device, *entry);
    }
    spoolTrouble(error);
    const std::string text = decodeDeviceBody(body);
    StoreOutcome outcome;
    // Not spooled and the database is already blocked: the body goes straight to held_.
    if (blocked_) {
        outcome.status = Status::error(ErrorKind::Other, *blocked_);
    } else {
        TextLineSource lines(text);
        outcome = deps_.store(lines, false);
    }
    if (outcome.status.ok() && finishStored(nullptr, key, outcome, false)) {
        return Delivery{Status::success(), outcome.inserted};
    }
    const std::size_t events = countExportRecords(text);
    // Keeps the raw body, so flushHeld can spool it as sent or decode it again.
    held_.push_back(Held{key, body, events});
    // An ok status here means the refused lines could not be kept, so the reason is in blocked_.
    const std::string reason = outcome.status.ok() ? *blocked_ : outcome.status.message();
    log_.append("[error] events not stored: " + reason + "; " + std::to_string(events) +
                " events of " + key + " held in memory: the spool cannot take them (" + error +
                ")");
    // ErrorKind::Other for that refused-lines case; inserted stays, since those rows are in the
    // database.
    return Delivery{
        Status::error(outcome.status.ok() ? ErrorKind::Other : outcome.status.kind(), reason),
        outcome.inserted};
}

}  // namespace ixan
