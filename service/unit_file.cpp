#include "service/unit_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/fd_io.h"

namespace ixan {

namespace {

// What systemd accepts in the program name of ExecStart (its string_is_safe()).
bool safeProgramName(const std::string& path) {
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20U || byte == 0x7FU || c == '\\' || c == '"' || c == '\'';
    });
}

// One word of a unit file, quoted when it needs to be: systemd splits at blanks, undoes
// C escapes inside double quotes, and expands specifiers (%) in the whole line.
std::string unitWord(const std::string& text) {
    const bool plain = !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20U || byte == 0x7FU || c == '\\' || c == '"' || c == '\'' || c == ';';
    });
    std::string out = plain ? "" : "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            out += "%%";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20U || byte == 0x7FU) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return plain ? out : out + "\"";
}

// Unit file texts are single lines; a line end inside would start a new setting.
std::string singleLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out;
}

std::string absoluteFolderOf(const std::string& file) {
    return file.empty() || file.front() != '/' ? std::string() : folderOf(file);
}

}  // namespace

std::vector<std::string> standardWritableFolders() {
    return {"/var/lib/ixan", "/var/log/ixan"};
}

std::vector<std::string> serviceWritableFolders(const std::string& databaseFile,
                                                const std::string& logFile,
                                                const std::string& spoolFolder) {
    std::vector<std::string> folders = standardWritableFolders();
    const auto add = [&folders](const std::string& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    };
    add(absoluteFolderOf(databaseFile));
    add(absoluteFolderOf(logFile));
    if (!spoolFolder.empty() && spoolFolder.front() == '/') {
        add(spoolFolder);
    }
    return folders;
}

std::string execStartValue(const std::string& path) {
    // ":" turns off the expansion of $ in the command line; "%%" is a literal "%".
    if (safeProgramName(path)) {
        const bool dollar = path.find('$') != std::string::npos;
        return (dollar ? ":" : "") + unitWord(path);
    }
    return ":/bin/sh -c " + unitWord("exec \"$0\"") + " " + unitWord(path);
}

std::string unitFileText(const ServiceRegistration& registration) {
    const std::vector<std::string> folders = registration.writableFolders.empty()
                                                 ? standardWritableFolders()
                                                 : registration.writableFolders;
    // "-": a folder that does not exist yet does not keep the service from starting.
    std::string writable;
    for (const std::string& folder : folders) {
        writable += (writable.empty() ? "-" : " -") + unitWord(folder);
    }
    const std::string user = kServiceUser;
    return "[Unit]\n"
           "Description=" +
           singleLine(registration.displayName) +
           "\n"
           "Documentation=man:pollwerk(8)\n"
           "Wants=network-online.target\n"
           "After=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           execStartValue(registration.programPath) +
           "\n"
           "ExecReload=kill -HUP $MAINPID\n"
           "Restart=on-failure\n"
           "RestartSec=5s\n"
           "WatchdogSec=60s\n"
           "User=" +
           user + "\nGroup=" + user +
           "\n"
           // Files it creates stay readable and writable for the operators' group.
           "UMask=0007\n"
           // Standard output carries every statement and the database password.
           "StandardOutput=null\n"
           "StandardError=journal\n"
           "RuntimeDirectory=ixan\n"
           "RuntimeDirectoryMode=0755\n"
           "ReadWritePaths=" +
           writable +
           "\n"
           "ProtectSystem=strict\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "PrivateDevices=yes\n"
           "DevicePolicy=closed\n"
           "PrivateUsers=yes\n"
           "PrivateIPC=yes\n"
           "NoNewPrivileges=yes\n"
           "CapabilityBoundingSet=\n"
           "AmbientCapabilities=\n"
           "ProtectHostname=yes\n"
           "ProtectClock=yes\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectKernelLogs=yes\n"
           "ProtectControlGroups=yes\n"
           "ProtectProc=invisible\n"
           "ProcSubset=pid\n"
           // Devices and PostgreSQL over IP, sd_notify, the journal and local database
           // servers over Unix sockets.
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
           "RestrictNamespaces=yes\n"
           "RestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\n"
           "LockPersonality=yes\n"
           "MemoryDenyWriteExecute=yes\n"
           "RemoveIPC=yes\n"
           "KeyringMode=private\n"
           "SystemCallArchitectures=native\n"
           "SystemCallFilter=@system-service\n"
           "SystemCallFilter=~@privileged @resources\n"
           "SystemCallErrorNumber=EPERM\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

}  // namespace ixan
