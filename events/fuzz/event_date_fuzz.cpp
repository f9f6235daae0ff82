// Any text is either no known date form or gives an ISO date and time with valid fields,
// which reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_date.h"

namespace {

// Any position past the end counts as a mismatch, so a short result fails here instead of being
// read out of range.
bool digitsAt(const std::string& text, std::size_t pos, std::size_t count) {
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int number(const std::string& text, std::size_t pos, std::size_t count) {
    // Only called on ranges digitsAt has checked, so stoi gets two digits and cannot throw.
    return std::stoi(text.substr(pos, count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datum(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> iso = ixan::isoEventDate(datum);
    if (!iso) {
        // When no form matches, normaliseEventDate must return the input byte for byte.
        if (ixan::normaliseEventDate(datum) != datum) {
            std::abort();
        }
        return 0;
    }
    const std::string& t = *iso;
    // YYYY-MM-DD HH:MM:SS, then nothing or "." and 1 to 6 digits
    if (t.size() < 19 || !digitsAt(t, 0, 4) || t[4] != '-' || !digitsAt(t, 5, 2) || t[7] != '-' ||
        !digitsAt(t, 8, 2) || t[10] != ' ' || !digitsAt(t, 11, 2) || t[13] != ':' ||
        !digitsAt(t, 14, 2) || t[16] != ':' || !digitsAt(t, 17, 2)) {
        std::abort();
    }
    // A longer result must be a point and one to six digits: 21 to 26 characters in all.
    if (t.size() > 19 &&
        (t[19] != '.' || t.size() < 21 || t.size() > 26 || !digitsAt(t, 20, t.size() - 20))) {
        std::abort();
    }
    // Field ranges only; whether the day exists in that month is not checked here.
    const int month = number(t, 5, 2), day = number(t, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || number(t, 11, 2) > 23 ||
        number(t, 14, 2) > 59 || number(t, 17, 2) > 59) {
        std::abort();
    }
    // The result is itself an accepted form with two-digit fields, so parsing it again must give
    // it back unchanged.
    if (ixan::isoEventDate(t) != t) {
        std::abort();
    }
    return 0;
}
