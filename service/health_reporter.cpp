/*
 * Keeps a HealthBook of per-device health and carries it to the sinks: journal lines from each
 * recorded outcome, one JSON status file per device, and a status line that is sent only when its
 * text differs from the last one sent. The constructor and setDevices rewrite every device's file
 * and send the status, record rewrites only the polled device's file, and finishCycle closes the
 * cycle in the book and resends the status. record, setDevices and finishCycle hold mutex_ for
 * their whole run, so outcomes from several threads are applied one at a time.
 */
#include "service/health_reporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/replacing_file.h"

namespace ixan {

HealthReporter::HealthReporter(const std::vector<NodeEntry>& devices, HealthSinks sinks)
    : sinks_(std::move(sinks)), book_(makeHealthBook(devices)) {
    // mkdir fails on an existing folder, so chmod runs regardless to give an existing folder 0755
    // as well.
    if (!sinks_.statusFolder.empty()) {
        // Readable for monitoring whatever the service's umask.
        ::mkdir(sinks_.statusFolder.c_str(), 0755);
        ::chmod(sinks_.statusFolder.c_str(), 0755);
    }
    const std::int64_t now = sinks_.now();
    for (const DeviceHealth& d : book_.devices) {
        writeStatusFile(d, now);
    }
    sendStatus();
}

void HealthReporter::record(const PollOutcome& outcome) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = sinks_.now();
    for (const std::string& line : recordOutcome(book_, outcome, now)) {
        sinks_.journal(line);
    }
    // Outcomes are matched by host and port; an outcome whose device is not in the book is still
    // journalled but gets no status file.
    const auto it = book_.index.find({outcome.host, outcome.port});
    if (it != book_.index.end()) {
        writeStatusFile(book_.devices[it->second], now);
    }
}

void HealthReporter::setDevices(const std::vector<NodeEntry>& devices) {
    std::lock_guard lock(mutex_);
    // Files of devices that are gone are removed first, so only the current devices keep status
    // files.
    const std::vector<DeviceHealth> gone = replaceDevices(book_, devices);
    if (!sinks_.statusFolder.empty()) {
        for (const DeviceHealth& d : gone) {
            ::unlink((sinks_.statusFolder + "/" + deviceStatusFileName(d)).c_str());
        }
    }
    const std::int64_t now = sinks_.now();
    for (const DeviceHealth& d : book_.devices) {
        writeStatusFile(d, now);
    }
    sendStatus();
}

void HealthReporter::finishCycle() {
    std::lock_guard lock(mutex_);
    ixan::finishCycle(book_, sinks_.now());
    sendStatus();
}

void HealthReporter::sendStatus() {
    // An empty spoolWaiting callback counts as zero exports waiting.
    const std::size_t waiting = sinks_.spoolWaiting ? sinks_.spoolWaiting() : 0;
    std::string text = statusText(book_, waiting);
    // Equal text is not resent, so finishCycle after an unchanged cycle sends nothing.
    if (text != lastStatus_) {
        sinks_.status(text);
        lastStatus_ = std::move(text);
    }
}

void HealthReporter::writeStatusFile(const DeviceHealth& device, std::int64_t now) {
    if (sinks_.statusFolder.empty()) {
        return;
    }
    // Readers see the old file or the new one, never half of one.
    ReplacingFile file(sinks_.statusFolder + "/" + deviceStatusFileName(device),
                       ReplacingFileOptions{.newFileMode = 0644, .exactMode = true});
    // Best effort: a file that cannot be written leaves the old one for the readers.
    if (file.write(deviceStatusJson(device, now))) {
        // A failed commit is ignored, leaving the previous file in place.
        [[maybe_unused]] const Status committed = file.commit();
    }
}

}  // namespace ixan
