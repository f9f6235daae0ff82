// ixan-unit-file: writes the unit the Debian package ships, the same text that
// "pollwerk installService" writes, for the program at its installed place. Build tool
// only; not installed.
//
//   ixan-unit-file /usr/sbin/pollwerk OUTPUT

#include <cstdio>

#include "common/replacing_file.h"
#include "service/unit_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: ixan-unit-file PROGRAM_PATH OUTPUT\n", stderr);
        return 2;
    }
    ixan::ServiceRegistration registration;
    registration.programPath = argv[1];
    ixan::ReplacingFile out(argv[2]);
    if (!out.write(ixan::unitFileText(registration)) || !out.commit()) {
        std::fprintf(stderr, "ixan-unit-file: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
