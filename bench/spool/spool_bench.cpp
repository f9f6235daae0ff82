// What the spool costs per export: writing a body under a temporary name, syncing it,
// renaming it into place and syncing the folder, reading it back for the store run and
// removing it once stored. Prints the median of the runs in milliseconds.
// Usage: spool_bench FOLDER BODY_FILE RUNS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "events/spool/spool.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: spool_bench FOLDER BODY_FILE RUNS\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int runs = std::max(1, std::atoi(argv[3]));
    std::vector<double> write, read, remove, total;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        ixan::SpoolWriter writer(folder, "127.0.0.1:80/cgi/lgexport.cgi");
        writer.write(body);
        const std::optional<ixan::SpoolEntry> entry = writer.commit();
        if (!entry) {
            std::fprintf(stderr, "spool_bench: %s\n", writer.status().message().c_str());
            return 1;
        }
        write.push_back(millisecondsSince(start));
        auto step = Clock::now();
        ixan::SpooledExport spooled;
        const ixan::Status readBack = ixan::readSpoolEntry(*entry, spooled);
        if (!readBack.ok() || spooled.body.size() != body.size()) {
            std::fprintf(stderr, "spool_bench: read back failed: %s\n", readBack.message().c_str());
            return 1;
        }
        read.push_back(millisecondsSince(step));
        step = Clock::now();
        if (const ixan::Status removed = ixan::removeSpoolEntry(*entry); !removed.ok()) {
            std::fprintf(stderr, "spool_bench: %s\n", removed.message().c_str());
            return 1;
        }
        remove.push_back(millisecondsSince(step));
        total.push_back(millisecondsSince(start));
    }
    std::printf(
        "%zu bytes: write+fsync+rename+fsync %.3f ms, read %.3f ms, remove+fsync %.3f ms, "
        "total %.3f ms (median of %d)\n",
        body.size(), median(write), median(read), median(remove), median(total), runs);
    std::printf("total_ms=%.3f\n", median(total));
    return 0;
}
