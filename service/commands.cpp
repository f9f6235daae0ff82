/*
 * Carries out the pollwerk command line. pollwerkMain handles --version, --help and check before
 * any configuration is loaded, then loads it and passes the remaining arguments to
 * runPollwerkCommand. --version and --help must match exactly; the other command words are matched
 * ignoring ASCII case. An unknown word, a word whose action is empty, or more than one argument
 * prints the usage text. runPollwerkCommand returns 0 on every path.
 */
#include "service/commands.h"

#include <cstdio>
#include <iostream>

#include "common/registry.h"
#include "common/version.h"

namespace ixan {

namespace {

// Compares byte by byte after folding A to Z into a to z; all other bytes, non-ASCII included,
// must match exactly.
bool equalsIgnoreAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string usageLine(const char* word, const char* text) {
    char buf[128];
    // Pads the word to 20 columns; snprintf cuts a line longer than the 128-byte buffer rather
    // than writing past it.
    std::snprintf(buf, sizeof buf, " %-20s %s\n", word, text);
    return buf;
}

}  // namespace

void printUsage(std::ostream& out) {
    out << "\n"
        << "IXAN Pollwerk - collects the event logs of IXAN devices\n"
        << " usage: pollwerk command\n"
        << " commands:\n"
        << usageLine("installService", "Installs the service")
        << usageLine("uninstallService", "Uninstalls the service")
        << usageLine("configTest", "Test the config file") << "\n\n"
        << std::flush;
}

void printHelp(std::ostream& out) {
    printUsage(out);
    out << " more commands:\n"
        << usageLine("check", "Check the configuration, database and folders")
        << usageLine("debug", "Run one poll cycle in the foreground")
        << usageLine("--version", "Print the version") << usageLine("--help", "Print this text")
        << " Without a command, pollwerk runs as the service IXAN.service (started by systemd).\n"
        << " See pollwerk(8).\n"
        << std::flush;
}

void dumpConfig(std::ostream& out, const Config& cfg) {
    const GlobalSettings& g = cfg.global;
    // The path is read from the settings store at the time of the dump.
    out << "dumping config file at '" << readRegistryValue("path") << "'" << std::endl;
    out << "[Global]" << std::endl;
    out << "\tsystem......: " << g.system << std::endl;
    out << "\tdsn.........: " << g.dsn << std::endl;
    out << "\tuser........: " << g.user << std::endl;
    out << "\tpass........: " << g.pass << std::endl;
    out << "\ttable.......: " << g.table << std::endl;
    out << "\tlog.........: " << g.log << std::endl;
    for (const NodeEntry& n : cfg.nodes) {
        out << std::endl;
        out << "[" << n.host << "]" << std::endl;
        out << "\tuser........: " << n.user << std::endl;
        out << "\tpass........: " << n.pass << std::endl;
        out << "\turi.........: " << n.uri << std::endl;
        out << "\tport........: " << n.port << std::endl;
        out << "\tinterval....: " << n.interval << std::endl;
    }
    // An empty node list still dumps [Global] first, then flags the error.
    if (cfg.nodes.empty()) {
        out << std::endl;
        out << " [error] no nodes in config" << std::endl;
    }
}

int runPollwerkCommand(const std::vector<std::string>& args, const Config& cfg,
                       const PollwerkActions& actions, std::ostream& out) {
    // Exactly one word selects a command. configTest needs no action and always dumps.
    if (args.size() == 1) {
        const std::string& word = args.front();
        if (equalsIgnoreAsciiCase(word, "installService") && actions.installService) {
            actions.installService();
        } else if (equalsIgnoreAsciiCase(word, "uninstallService") && actions.uninstallService) {
            actions.uninstallService();
        } else if (equalsIgnoreAsciiCase(word, "configTest")) {
            dumpConfig(out, cfg);
        } else if (equalsIgnoreAsciiCase(word, "debug") && actions.runPollCycle) {
            actions.runPollCycle();
        } else {
            printUsage(out);
        }
    } else if (args.empty()) {
        // No arguments means a service start. The dispatcher runs only when both it and
        // serviceMain are set; a refused or impossible start prints the usage text.
        const ServiceTable table{"", actions.serviceMain};
        const bool started =
            table.serviceMain && actions.startDispatcher && actions.startDispatcher(table);
        if (!started) {
            printUsage(out);
        }
    } else {
        printUsage(out);
    }
    return 0;
}

int pollwerkMain(int argc, char** argv, Config& cfg, ActivityLog& log,
                 const PollwerkActions& actions) {
    // These read no settings, so they come before the configuration is loaded and
    // report nothing about it.
    if (argc == 2) {
        const std::string word = argv[1];
        if (word == "--version") {
            std::cout << "pollwerk " << kVersion << std::endl;
            return 0;
        }
        if (word == "--help") {
            printHelp(std::cout);
            return 0;
        }
        // check exits with the action's code. Without a check action, the word falls through to
        // loading the configuration and then prints usage, because runPollwerkCommand knows no
        // check.
        if (equalsIgnoreAsciiCase(word, "check") && actions.checkConfiguration) {
            return actions.checkConfiguration();
        }
    }
    // Loaded before the remaining commands so configTest and the service see the settings; args
    // then leaves out argv[0].
    loadProgramConfig(cfg, readRegistryValue("path"), ConfigReader::Pollwerk, log);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return runPollwerkCommand(args, cfg, actions, std::cout);
}

}  // namespace ixan
