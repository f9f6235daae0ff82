/*
 * Builds the configuration file text from the [Global] values of the current file, a log path and
 * device addresses, then writes it through a ReplacingFile. writeConfiguration reloads the file
 * named in the settings store, refuses any entry the reader would not give back as written,
 * composes the text and replaces the file. The German operator messages are chosen by matching the
 * English reasons that findUnreadableEntry produces.
 */
#include "config_wizard/config_writer.h"

#include "common/registry.h"
#include "common/replacing_file.h"
#include "common/trim.h"

namespace ixan {

namespace {

constexpr const char* kLineEnd = "\r\n";

bool hasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Below 0x20 covers tab, CR and LF, and 0x7f is DEL. A CR or LF inside a value would split
        // its line in the written file.
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

// Replaces the file at path (or a symbolic link's target) with text: the old file's
// mode, owner and group stay, a file the process may not write is refused.
Status replaceConfigFile(const std::string& path, std::string_view text) {
    ReplacingFile file(path, ReplacingFileOptions{.newFileMode = kNewConfigFileMode,
                                                  .exactMode = true,
                                                  .keepMode = true,
                                                  .keepOwner = true,
                                                  .followSymlink = true,
                                                  .refuseUnwritable = true});
    file.write(text);
    return file.commit();
}

// The "=" test runs first, so an entry holding both an "=" and a control character is reported for
// the "=".
std::optional<std::string> unreadableReason(std::string_view text) {
    if (text.find('=') != std::string_view::npos) {
        return "contains \"=\"";
    }
    if (hasControlCharacter(text)) {
        return "contains a control character";
    }
    return std::nullopt;
}

// Matches on the English reason text, so the reason strings in findUnreadableEntry and these
// substrings must change together. Any reason not matched, such as the reserved-name one, gets the
// last sentence.
std::string germanReason(const UnreadableEntry& entry) {
    if (entry.reason.find('=') != std::string::npos) {
        return "er enthält \"=\"";
    }
    if (entry.reason.find("control character") != std::string::npos) {
        return "er enthält ein Steuerzeichen";
    }
    if (entry.reason.find("blank") != std::string::npos) {
        return "er beginnt oder endet mit einem Leerzeichen";
    }
    return "der Name ist für die Konfiguration selbst vergeben";
}

}  // namespace

std::string unreadableEntryMessage(const UnreadableEntry& entry) {
    if (entry.isLogPath) {
        return "Der Pfad der Log-Datei \"" + entry.text +
               "\" kann nicht gespeichert werden: " + germanReason(entry) + ".";
    }
    // Example: device "a=b" gives: Der Eintrag "a=b" kann nicht als IXAN gespeichert werden: er
    // enthält "=".
    return "Der Eintrag \"" + entry.text +
           "\" kann nicht als IXAN gespeichert werden: " + germanReason(entry) + ".";
}

std::string composeConfiguration(const GlobalSettings& global, std::string_view logPath,
                                 const std::vector<std::string>& devices) {
    std::string text;
    text.append("[Global]").append(kLineEnd);
    // The global values are written as they are; only the log path and the devices go through
    // findUnreadableEntry.
    text.append("dsn=").append(global.dsn).append(kLineEnd);
    text.append("user=").append(global.user).append(kLineEnd);
    text.append("pass=").append(global.pass).append(kLineEnd);
    text.append("log=").append(logPath).append(kLineEnd);
    if (!global.csvEncoding.empty()) {
        // The export tool's setting, kept through a run of the wizard.
        text.append("csv_encoding=").append(global.csvEncoding).append(kLineEnd);
    }
    // The collector's tuning for many devices, kept likewise.
    if (global.parallel > 0) {
        text.append("parallel=").append(std::to_string(global.parallel)).append(kLineEnd);
    }
    if (global.deadline > 0) {
        text.append("deadline=").append(std::to_string(global.deadline)).append(kLineEnd);
    }
    for (const std::string& entry : devices) {
        const std::string address = std::string(trimmed(entry, kWhiteSpace));
        if (address.empty()) {
            continue;
        }
        text.append("[").append(address).append("]").append(kLineEnd);
        text.append("user=").append(kWizardDeviceUser).append(kLineEnd);
        text.append("pass=").append(kWizardDevicePass).append(kLineEnd);
        text.append("interval=").append(kWizardDeviceInterval).append(kLineEnd);
    }
    return text;
}

std::optional<UnreadableEntry> findUnreadableEntry(std::string_view logPath,
                                                   const std::vector<std::string>& devices) {
    // The log path is not trimmed, unlike device entries, so blanks at its ends are refused
    // instead of being cut off.
    if (auto why = unreadableReason(logPath)) {
        return UnreadableEntry{true, std::string(logPath), *why};
    }
    // Only ' ' is tested here; a tab at either end was already caught as a control character.
    if (!logPath.empty() && (logPath.front() == ' ' || logPath.back() == ' ')) {
        return UnreadableEntry{true, std::string(logPath), "begins or ends with a blank"};
    }
    for (const std::string& entry : devices) {
        // Trims the same way as composeConfiguration, so the check sees exactly the address that
        // would be written.
        const std::string address = std::string(trimmed(entry, kWhiteSpace));
        if (address.empty()) {
            continue;
        }
        if (auto why = unreadableReason(address)) {
            return UnreadableEntry{false, address, *why};
        }
        // The comparison is exact, including case.
        if (address == "Global" || address == "host" || address == "uri") {
            return UnreadableEntry{false, address, "is a name the configuration reader reserves"};
        }
    }
    return std::nullopt;
}

Status writeConfiguration(Config& cfg, const std::string& logPath,
                          const std::vector<std::string>& devices, const WizardMessageFn& message) {
    // An empty message function, as the headless mode passes, is skipped.
    auto tell = [&](const std::string& text) {
        if (message) {
            message(text);
        }
    };
    const std::string path = readRegistryValue("path");
    // The result of loadConfig is not checked. When the file is missing, writing goes on with
    // whatever cfg.global then holds.
    loadConfig(cfg, path, ConfigReader::Wizard, tell);

    // The check runs before anything is composed or written, so a refused entry leaves the file
    // untouched.
    if (const auto bad = findUnreadableEntry(logPath, devices)) {
        tell(std::string(kConfigWriteFailedMessage) + "\n" + unreadableEntryMessage(*bad));
        return Status::error(ErrorKind::Invalid,
                             (bad->isLogPath ? "log path \"" : "device address \"") + bad->text +
                                 "\" " + bad->reason);
    }
    const std::string text = composeConfiguration(cfg.global, logPath, devices);
    if (const Status written = replaceConfigFile(path, text); !written) {
        tell(kConfigWriteFailedMessage);
        // An empty path is only explained once replacing has failed. The error then names the
        // settings store file instead of returning the write error.
        if (path.empty()) {
            return Status::error(ErrorKind::Invalid, "the settings store has no value \"path\" (" +
                                                         registryFilePath() + ")");
        }
        return written;
    }
    return Status::success();
}

}  // namespace ixan
