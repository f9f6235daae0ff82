#pragma once
// The systemd unit of the service: one text for the unit that installService writes and
// the one the Debian package ships.

#include <string>
#include <vector>

#include "service/service_manager.h"

namespace ixan {

// The account the service runs as; the installation creates it (group of the same name).
inline constexpr const char* kServiceUser = "ixan";

// The folders a standard installation writes to: the event database (and its spool) and
// the activity log.
std::vector<std::string> standardWritableFolders();

// The standard folders plus the folders of the given database file and activity log and
// the spool folder itself (one moved away from beside the database), without repeats, in
// that order. Relative or empty paths add nothing.
std::vector<std::string> serviceWritableFolders(const std::string& databaseFile,
                                                const std::string& logFile,
                                                const std::string& spoolFolder = {});

// The ExecStart= value that makes systemd run exactly `path`, without arguments:
// specifiers (%) and variables ($) are not expanded, blanks do not split it. A path that
// systemd refuses as a program name (it holds a quote, a backslash or a control
// character) is started through /bin/sh, which takes any bytes as its argument.
std::string execStartValue(const std::string& path);

// The whole unit: a notify service with watchdog and restart after failures, run as
// kServiceUser with the writable folders of the registration (standard ones when it
// names none) and the rest of the system read-only.
std::string unitFileText(const ServiceRegistration& registration);

}  // namespace ixan
