/*
 * Runs the export from the command line. The arguments are parsed into a CommandLine, and --help
 * and --version answer at once. Otherwise the configuration named by the settings store is loaded
 * and exportEvents runs with a request built from the dates and FILE. Its messages go to err
 * through StreamMessages, while an InterruptWatch turns stop signals into a cancel of the shared
 * ExportProgress. The run's result and any caught signal are mapped to the exit codes declared in
 * headless.h.
 */
#include "export/headless.h"

#include <cctype>
#include <iostream>
#include <optional>

#include "common/activity_log.h"
#include "common/config.h"
#include "common/registry.h"
#include "export/export_run.h"
#include "export/interrupt_watch.h"

#ifndef IXAN_VERSION
// Used when the build defines no version, so --version always prints something.
#define IXAN_VERSION "unknown"
#endif

namespace ixan::exporttool {
namespace {

constexpr const char* kProgram = "ixan-export";

// Written to out, not err, because --help is a successful request that ends with kExitWritten.
void printUsage(std::ostream& out) {
    out << "usage: ixan-export --from YYYY-MM-DD --to YYYY-MM-DD [--csv-encoding ENC] FILE\n"
           "       ixan-export --help | --version\n"
           "       ixan-export                  (no arguments: the tray dialog)\n"
           "Writes the events of the days from --from to --to (both included) from the\n"
           "event database into FILE, chosen by its ending in any letter case: an Excel\n"
           "workbook for \"xlsx\" (up to 1048575 events), an Excel 97-2003 workbook for\n"
           "\"xls\" (up to 65535 events), semicolon-separated text for \"csv\". The file is\n"
           "replaced only when the new one is complete; a new file gets mode 0640, a\n"
           "replaced one keeps its mode and owner.\n"
           "--csv-encoding: utf8-bom (UTF-8 with a byte-order mark, the default), utf8 or\n"
           "windows-1252; overrides csv_encoding of the configuration.\n"
           "Settings: the settings store (IXAN_REGISTRY, default /etc/ixan/registry) names\n"
           "the configuration file (\"path\") and the embedded database (\"mdb_path\").\n"
           "Ctrl-C, SIGTERM or SIGHUP stop the export at its next event and remove what it\n"
           "had begun; a second one ends the program at once.\n"
           "Exit status: 0 when FILE was written with every event; 1 when the export\n"
           "failed and nothing was written; 2 for a bad command line; 3 when FILE was\n"
           "written but does not hold every event as read (rows beyond the sheet's limit,\n"
           "rows the workbook refused, texts cut to a cell's limit, characters that\n"
           "Windows-1252 does not hold); 128 plus the signal's number (130 for Ctrl-C,\n"
           "143 for SIGTERM) when it was stopped.\n";
}

// YYYY-MM-DD with a day that exists.
std::optional<ExportDate> parseDate(const std::string& text) {
    // The shape is checked first: exactly ten characters with dashes at positions 4 and 7, so a
    // one-digit month or day is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    // The digit checks above guarantee that each stoi sees only digits and so cannot throw here;
    // the result is returned only when isValidDate accepts it.
    const ExportDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                          std::stoi(text.substr(8, 2))};
    if (!isValidDate(date)) {
        return std::nullopt;
    }
    return date;
}

class StreamMessages final : public ExportMessages {
  public:
    explicit StreamMessages(std::ostream& err) : err_(err) {}
    void show(const std::string& text) override { err_ << kProgram << ": " << text << '\n'; }

  private:
    std::ostream& err_;
};

struct CommandLine {
    std::optional<ExportDate> from;
    std::optional<ExportDate> to;
    std::optional<CsvEncoding> csvEncoding;
    std::optional<std::string> file;
    bool help = false;
    bool version = false;
};

// Fills line from args; on a bad command line returns the reason.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, CommandLine& line) {
    // Set by a lone "--": every later argument, even one starting with '-', is taken as FILE.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Positional cases: an argument not starting with '-', the single "-", an empty one, or
        // anything after "--". The duplicate check comes first, so a second, empty argument is
        // reported as a second FILE rather than an empty one.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (line.file) {
                return "more than one FILE given: '" + *line.file + "' and '" + arg + "'";
            }
            if (arg.empty()) {
                return std::string("FILE is empty");
            }
            line.file = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            continue;
        }
        if (arg == "--version") {
            line.version = true;
            continue;
        }
        // Both --name=value and --name value are accepted; the split is at the first '=', so
        // "--from=a=b" gets the value "a=b".
        std::string name = arg;
        std::optional<std::string> value;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--from" && name != "--to" && name != "--csv-encoding") {
            return "unknown option '" + name + "'";
        }
        const bool encodingOption = name == "--csv-encoding";
        if (!value) {
            if (i + 1 >= args.size()) {
                return "option " + name + " needs " +
                       (encodingOption ? "an encoding (utf8-bom, utf8, windows-1252)"
                                       : "a date (YYYY-MM-DD)");
            }
            // The next argument is taken as the value whatever it looks like, so "--from --to"
            // makes "--to" the date, which then fails as an invalid date.
            value = args[++i];
        }
        if (encodingOption) {
            if (line.csvEncoding) {
                return "option " + name + " given twice";
            }
            line.csvEncoding = parseCsvEncoding(*value);
            // parseCsvEncoding maps the empty name to the default encoding, so an empty value is
            // refused here to keep "--csv-encoding=" from passing unnoticed.
            if (!line.csvEncoding || value->empty()) {
                return "unknown encoding for " + name + ": '" + *value +
                       "' (expected utf8-bom, utf8 or windows-1252)";
            }
            continue;
        }
        std::optional<ExportDate>& slot = name == "--from" ? line.from : line.to;
        if (slot) {
            return "option " + name + " given twice";
        }
        slot = parseDate(*value);
        if (!slot) {
            return "invalid date for " + name + ": '" + *value +
                   "' (expected YYYY-MM-DD, a day that exists)";
        }
    }
    // Help or version excuse the missing required options, but only after the loop, so a bad
    // option anywhere still ends with kExitUsage.
    if (line.help || line.version) {
        return std::nullopt;
    }
    if (!line.from) {
        return std::string("missing --from YYYY-MM-DD");
    }
    if (!line.to) {
        return std::string("missing --to YYYY-MM-DD");
    }
    if (!line.file) {
        return std::string("missing FILE");
    }
    return std::nullopt;
}

}  // namespace

int runHeadlessExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine line;
    if (const std::optional<std::string> bad = parseArguments(args, line)) {
        err << kProgram << ": " << *bad << "\n"
            << "Try 'ixan-export --help' for more information.\n";
        return kExitUsage;
    }
    if (line.help) {
        printUsage(out);
        return kExitWritten;
    }
    if (line.version) {
        out << kProgram << " " << IXAN_VERSION << '\n';
        return kExitWritten;
    }

    const std::string configPath = readRegistryValue("path");
    Config config;
    ActivityLog log;
    // A configuration that cannot be read is not fatal: the export goes on with the default
    // settings and only a note goes to err.
    if (!loadProgramConfig(config, configPath, ConfigReader::Export, log)) {
        // The loader has logged it; the defaults apply as in the dialog.
        err << kProgram << ": cannot read the configuration file '" << configPath
            << "' (settings store " << registryFilePath() << "); using the defaults\n";
    }

    StreamMessages messages(err);
    ExportProgress progress;
    ExportRequest request{config.global, *line.from, *line.to, *line.file};
    request.csvEncoding = line.csvEncoding;
    request.progress = &progress;
    // The run's progress lines carry the connection string with the database password;
    // from a script or cron they would end up in mails and logs, so they are dropped.
    std::ostream connectionLines(nullptr);
    ExportRunResult result;
    int stopSignal = 0;
    {
        // The watch lives only for the export call, and its destructor joins the watcher and
        // restores the signal mask. The caught signal is read inside this scope because the watch
        // ends with it.
        const InterruptWatch interrupts(progress);
        // connectionLines has no stream buffer, so it is in a failed state and everything the run
        // writes to it is dropped.
        result = exportEvents(request, messages, log, connectionLines);
        stopSignal = interrupts.signal();
    }
    if (!result.written) {
        err << kProgram << ": nothing written to " << *line.file << '\n';
        // A stopped run reports 128 plus the signal's number: SIGTERM (15) gives 143. A signal
        // only changes the status when nothing was written.
        return stopSignal != 0 ? kExitSignalBase + stopSignal : kExitFailed;
    }
    // The count leaves out rows that were read but not kept: 100 read, 3 not written and 2 refused
    // print 95.
    out << result.rowsRead - result.rowsNotWritten - result.rowsRefused << " events exported to "
        << *line.file << '\n';
    // A file written without every event read gives kExitIncomplete, and the summary line on out
    // has already been printed.
    if (!result.complete()) {
        err << kProgram << ": " << *line.file << " does not hold every event as read\n";
        return kExitIncomplete;
    }
    return kExitWritten;
}

int runHeadlessExport(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name, which the vector overload does not expect.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return runHeadlessExport(args, std::cout, std::cerr);
}

}  // namespace ixan::exporttool
