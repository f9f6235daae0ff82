/*
 * Runs the configuration wizard without a dialog. parseHeadlessArgs turns the arguments into a
 * HeadlessCommand, and runHeadless dispatches on its mode to usage, version, listing or writing.
 * Writing goes through writeConfiguration, then restarts the service when devices were given.
 * kExitOk, kExitFailed and kExitUsage separate success, a failed read or write, and wrong
 * arguments. All output goes to the streams passed in.
 */
#include "config_wizard/headless.h"

#include "common/config.h"
#include "common/registry.h"
#include "common/trim.h"
#include "common/version.h"
#include "config_wizard/config_writer.h"
#include "config_wizard/service_helper.h"

namespace ixan {

namespace {

constexpr const char* kProgram = "ixan-config";

// Splits "--name=value"; value is nullopt without "=".
void splitOption(const std::string& arg, std::string& name, std::optional<std::string>& value) {
    const auto eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    } else {
        name = arg;
        value.reset();
    }
}

int listConfiguration(std::ostream& out, std::ostream& err) {
    const std::string path = readRegistryValue("path");
    Config cfg;
    if (!loadConfig(cfg, path, ConfigReader::Wizard)) {
        // When loading fails, an empty path means the store had no value, so the message names the
        // store file instead of a configuration file.
        if (path.empty()) {
            err << kProgram << ": the settings store " << registryFilePath()
                << " has no value \"path\"\n";
        } else {
            err << kProgram << ": cannot read the configuration file " << path << "\n";
        }
        return kExitFailed;
    }
    // The log path is always the first line, even when empty; nodes without a host are left out.
    out << cfg.global.log << "\n";
    for (const NodeEntry& node : cfg.nodes) {
        if (!node.host.empty()) {
            out << node.host << "\n";
        }
    }
    out.flush();
    // The stream state after the flush decides the exit code, so a failed write to out gives
    // kExitFailed.
    return out ? kExitOk : kExitFailed;
}

}  // namespace

std::optional<HeadlessCommand> parseHeadlessArgs(const std::vector<std::string>& args,
                                                 std::string& error) {
    HeadlessCommand cmd;
    bool list = false;
    bool help = false;
    bool version = false;
    bool haveLog = false;
    bool writeOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name;
        std::optional<std::string> value;
        splitOption(args[i], name, value);
        // Only --log and --device take values. The other flags are only recorded here and resolved
        // after the loop, so their order does not matter: "--log x --help" prints help.
        const bool takesValue = name == "--log" || name == "--device";
        if (value && !takesValue) {
            error = "option " + name + " takes no value";
            return std::nullopt;
        }
        if (takesValue && !value) {
            // A following argument starting with "--" is not taken as the value, so "--log --list"
            // is an error; a value like "-x" is still accepted.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                error = "option " + name + " needs a value";
                return std::nullopt;
            }
            // The pre-increment consumes the value, so the loop does not read it again as an
            // option.
            value = args[++i];
        }
        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--list") {
            list = true;
        } else if (name == "--log") {
            if (haveLog) {
                error = "option --log given more than once";
                return std::nullopt;
            }
            haveLog = true;
            writeOptions = true;
            cmd.logPath = *value;
        } else if (name == "--device") {
            // The address is stored untrimmed; trimming happens when the file is composed.
            if (trimmed(*value, kWhiteSpace).empty()) {
                error = "option --device needs a non-blank address";
                return std::nullopt;
            }
            writeOptions = true;
            cmd.devices.push_back(*value);
        } else if (name == "--no-restart") {
            writeOptions = true;
            cmd.restart = false;
        } else if (name.empty() || name[0] != '-') {
            error = "unexpected argument '" + name + "'";
            return std::nullopt;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // Help wins over version, version over list, and list over writing. Errors in any argument
    // still win, because the loop returns on the first one.
    if (help) {
        cmd.mode = HeadlessCommand::Mode::Help;
        return cmd;
    }
    if (version) {
        cmd.mode = HeadlessCommand::Mode::Version;
        return cmd;
    }
    if (list) {
        if (writeOptions) {
            error = "option --list cannot be combined with other options";
            return std::nullopt;
        }
        cmd.mode = HeadlessCommand::Mode::List;
        return cmd;
    }
    // Without a mode flag the command writes, which needs --log; --device alone is refused here.
    if (!haveLog) {
        error = "option --log is required to write the configuration";
        return std::nullopt;
    }
    return cmd;
}

void printHeadlessUsage(std::ostream& out) {
    out << "usage: ixan-config                    open the configuration wizard\n"
           "       ixan-config --log PATH [--device ADDR]... [--no-restart]\n"
           "                                      write the configuration file\n"
           "       ixan-config --list             print the log path and the devices\n"
           "       ixan-config --help             print this text\n"
           "       ixan-config --version          print the version\n"
           "\n"
           "Writing replaces the configuration file named by the value \"path\" of the\n"
           "settings store (IXAN_REGISTRY, default /etc/ixan/registry). The database\n"
           "settings of the current file are kept; every device gets the user \"Service\",\n"
           "the password \"Fenwix\" and an interval of 300 seconds. When at least one\n"
           "device is given, the service IXAN is stopped and started again afterwards,\n"
           "unless --no-restart is given.\n"
           "\n"
           "--list prints the configured log path on the first line and then one device\n"
           "address a line.\n"
           "\n"
           "Exit status: 0 when the file was written (or listed), 1 when it was not,\n"
           "2 for wrong arguments.\n";
}

int runHeadless(const std::vector<std::string>& args, ServiceManager& services, std::ostream& out,
                std::ostream& err) {
    std::string error;
    const auto cmd = parseHeadlessArgs(args, error);
    if (!cmd) {
        err << kProgram << ": " << error << "\n"
            << "Try 'ixan-config --help' for more information.\n";
        // Argument errors exit with the usage code after a hint to --help, before anything is read
        // or written.
        return kExitUsage;
    }
    switch (cmd->mode) {
        case HeadlessCommand::Mode::Help:
            printHeadlessUsage(out);
            return kExitOk;
        case HeadlessCommand::Mode::Version:
            out << kProgram << " " << kVersion << '\n';
            return kExitOk;
        case HeadlessCommand::Mode::List:
            return listConfiguration(out, err);
        case HeadlessCommand::Mode::Write:
            break;
    }

    // The messages are the dialog's German box texts; the console gets the reason.
    Config cfg;
    // writeConfiguration loads the configuration into cfg itself, so a default Config is enough
    // here.
    if (const Status written = writeConfiguration(cfg, cmd->logPath, cmd->devices, {});
        !written.ok()) {
        err << kProgram << ": the configuration file was not written: " << written.message()
            << "\n";
        return kExitFailed;
    }
    // The restart happens only after a successful write with at least one device, and its outcome
    // does not change the exit code.
    if (cmd->restart && !cmd->devices.empty()) {
        restartService(services);
    }
    return kExitOk;
}

}  // namespace ixan
