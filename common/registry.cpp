/*
 * Locates the registry file, from an environment variable when it is set and non-empty or else
 * from a default path, and reads one named value from its name=value lines.
 */
#include "common/registry.h"

#include <cstdlib>
#include <sstream>

#include "common/paths.h"
#include "common/regular_file.h"

namespace ixan {

std::string registryFilePath() {
    const char* env = std::getenv(kRegistryEnv);
    return (env != nullptr && *env != '\0') ? std::string(env) : std::string(kDefaultRegistryPath);
}

// Gives an empty string when the file cannot be read or the name is absent. When the name appears
// more than once, the last line wins.
std::string readRegistryValue(std::string_view name) {
    // Only a regular file is read: a FIFO would hang and /dev/zero would never end.
    std::string content;
    int error = 0;
    if (!readRegularFile(registryFilePath(), content, error)) {
        return {};
    }
    std::istringstream in(content);
    std::string result;
    std::string line;
    while (std::getline(in, line)) {
        // Strips a trailing CR, so files with CRLF line ends match too.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // The name is compared exactly, without trimming, so "key = v" sets the name "key ", not
        // "key".
        if (std::string_view(line).substr(0, eq) == name) {
            result = line.substr(eq + 1);
        }
    }
    return result;
}

}  // namespace ixan
