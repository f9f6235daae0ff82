#include "events/insert_template.h"

#include <regex>

namespace ixan {

namespace {

constexpr int kValues = 8;

}  // namespace

std::optional<std::string> parameterisedTemplate(std::string_view sqlTemplate) {
    std::string out;
    out.reserve(sqlTemplate.size());
    char quote = 0;  // the quote character of the literal or name we are in
    int places = 0;
    for (std::size_t i = 0; i < sqlTemplate.size(); ++i) {
        const char c = sqlTemplate[i];
        const char next = i + 1 < sqlTemplate.size() ? sqlTemplate[i + 1] : '\0';
        if (c == '%' && next == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (c == '%' && next == 's') {
            if (quote != 0) {
                return std::nullopt;  // the value would be part of a longer literal
            }
            out += '?';
            ++places;
            ++i;
            continue;
        }
        if (quote != 0) {
            // A doubled quote inside stays inside; it reads as leaving and entering again.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            quote = c == '[' ? ']' : c;
        } else if (c == '?' || (c == '-' && next == '-') || (c == '/' && next == '*')) {
            return std::nullopt;
        }
        out += c;
    }
    if (quote != 0 || places != kValues) {
        return std::nullopt;
    }
    return out;
}

std::optional<MultiRowTemplate> multiRowTemplate(std::string_view sqlTemplate) {
    static const std::regex shape(
        R"(^\s*(INSERT\s+INTO\s+[^%'";?]+?\bVALUES\s*)\(\s*%s(\s*,\s*%s){7}\s*\)\s*;?\s*$)",
        std::regex::icase);
    const std::string text(sqlTemplate);
    std::smatch m;
    if (!std::regex_match(text, m, shape)) {
        return std::nullopt;
    }
    return MultiRowTemplate{m[1].str()};
}

}  // namespace ixan
