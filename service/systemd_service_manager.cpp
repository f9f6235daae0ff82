/*
 * Manages services through systemd: a registration is a unit file in the configured unit folder,
 * and every other change runs the configured systemctl program through runProgram. Settings come
 * from two environment variables with fixed defaults and stay unchanged for the object's lifetime.
 * Each method builds the unit name NAME.service and its path from them. createService writes the
 * file first and only then reloads and enables it, and it removes the file again if either
 * systemctl step fails. deleteService works in the reverse order: disable, unlink, then reload.
 */
#include "service/systemd_service_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/replacing_file.h"
#include "service/run_program.h"
#include "service/unit_file.h"

namespace ixan {

namespace {

// Returns the variable's value, or fallback when the variable is unset or empty, so setting
// IXAN_SYSTEMCTL= acts the same as leaving it unset.
std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

// Writes path through a temporary file in the same folder; 0 or the errno of the
// failed step. On failure the temporary file is gone and path is untouched.
int replaceFile(const std::string& path, const std::string& content) {
    ReplacingFile file(path, ReplacingFileOptions{.newFileMode = 0644, .exactMode = true});
    if (file.write(content) && file.commit()) {
        return 0;
    }
    // A failure with no recorded errno is reported as EINVAL, because callers read 0 as success.
    const int error = file.failure().errorNumber;
    return error != 0 ? error : EINVAL;
}

}  // namespace

SystemdSettings systemdSettingsFromEnvironment() {
    SystemdSettings s;
    s.unitDir = environmentOr(kUnitDirEnv, kDefaultUnitDir);
    s.systemctl = environmentOr(kSystemctlEnv, kDefaultSystemctl);
    return s;
}

std::string unitFileName(const std::string& serviceName) {
    return serviceName + ".service";
}

SystemdServiceManager::SystemdServiceManager(SystemdSettings settings)
    : settings_(std::move(settings)) {}

std::string SystemdServiceManager::unitPath(const std::string& name) const {
    return settings_.unitDir + "/" + unitFileName(name);
}

bool SystemdServiceManager::open() {
    // show-environment serves only as a probe: its success shows that systemctl can be started and
    // can reach the manager; its output is thrown away.
    if (!runProgram({settings_.systemctl, "show-environment"}).succeeded()) {
        return false;
    }
    struct stat st {};
    // The unit folder must be a directory that allows creating entries (W_OK) and reaching them
    // (X_OK), because createService writes a temporary file and the unit file there.
    return ::stat(settings_.unitDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(settings_.unitDir.c_str(), W_OK | X_OK) == 0;
}

bool SystemdServiceManager::serviceExists(const std::string& name) {
    struct stat st {};
    // lstat, not stat, so a symlink named NAME.service counts as present even when its target is
    // gone.
    return ::lstat(unitPath(name).c_str(), &st) == 0;
}

bool SystemdServiceManager::createService(const ServiceRegistration& registration, int& errorCode) {
    const std::string path = unitPath(registration.name);
    errorCode = replaceFile(path, unitFileText(registration));
    if (errorCode != 0) {
        return false;
    }
    const std::string unit = unitFileName(registration.name);
    // daemon-reload runs before enable so that systemd has read the new file first; the loop stops
    // at the first failing call.
    for (const std::vector<std::string>& call :
         {std::vector<std::string>{"daemon-reload"}, std::vector<std::string>{"enable", unit}}) {
        std::vector<std::string> argv{settings_.systemctl};
        argv.insert(argv.end(), call.begin(), call.end());
        const ProgramResult r = runProgram(argv);
        if (!r.succeeded()) {
            // errorCode holds the launch error when systemctl could not be started, and its exit
            // status otherwise.
            errorCode = r.started ? r.exitStatus : r.startError;
            // No half registration: an installed but not enabled unit would count as
            // installed on the next try.
            ::unlink(path.c_str());
            // A second reload makes systemd drop the removed unit; its result is ignored so that
            // the first error is the one reported.
            runProgram({settings_.systemctl, "daemon-reload"});
            return false;
        }
    }
    return true;
}

bool SystemdServiceManager::deleteService(const std::string& name) {
    const std::string path = unitPath(name);
    // The result of disable is ignored, so a unit that was never enabled can still be removed.
    runProgram({settings_.systemctl, "disable", unitFileName(name)});
    // errno is read only when unlink failed; a file that is already gone (ENOENT) counts as
    // removed, so deleting twice succeeds.
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    runProgram({settings_.systemctl, "daemon-reload"});
    return removed;
}

bool SystemdServiceManager::stopService(const std::string& name) {
    return runProgram({settings_.systemctl, "stop", unitFileName(name)}).succeeded();
}

bool SystemdServiceManager::startService(const std::string& name) {
    return runProgram({settings_.systemctl, "start", unitFileName(name)}).succeeded();
}

}  // namespace ixan
