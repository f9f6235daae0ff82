/*
 * Rewrites one SQL text into a shape. Each single-quoted string literal becomes a '?', and its
 * unescaped value is collected in order. Quoted identifiers and comments are copied through
 * untouched, so a quote inside them is never taken for a literal. shapeStatement returns false for
 * text it will not shape: its own parameter or '#' signs, an unterminated literal, identifier or
 * block comment, or a literal glued to a preceding word. On false, shape holds whatever was built
 * up to that point.
 */
#include "events/dataaccess/statement_shape.h"

namespace ixan {

namespace {

// Bytes from 0x80 up count as identifier characters, so the UTF-8 letters of a name do too.
bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Copies a quoted identifier ("..", `..`, [..]) through; false when it does not end.
bool copyQuoted(std::string_view sql, std::size_t& i, char close, std::string& out) {
    // Copies the opening quote, and i moves past it. Only " and ` treat a doubled closing
    // character as an escape; ] ends at its first occurrence.
    out += sql[i++];
    while (i < sql.size()) {
        const char c = sql[i++];
        out += c;
        if (c == close) {
            if (close != ']' && i < sql.size() && sql[i] == close) {
                out += sql[i++];  // doubled quote inside
                continue;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool shapeStatement(std::string_view sql, StatementShape& shape) {
    shape.text.clear();
    shape.values.clear();
    shape.text.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'') {
            // A quote right after a word character, as in X'0A', is refused rather than split into
            // the word and a parameter.
            if (!shape.text.empty() && isIdentifierChar(shape.text.back())) {
                return false;
            }
            std::string value;
            ++i;
            bool closed = false;
            while (i < sql.size()) {
                const std::size_t quote = sql.find('\'', i);
                if (quote == std::string_view::npos) {
                    break;
                }
                value.append(sql.substr(i, quote - i));
                // A doubled quote adds one quote to the value, so 'it''s' yields the value it's
                // and the text ?.
                if (quote + 1 < sql.size() && sql[quote + 1] == '\'') {
                    value += '\'';
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                closed = true;
                break;
            }
            if (!closed) {
                return false;
            }
            shape.text += '?';
            shape.values.push_back(std::move(value));
        } else if (c == '"' || c == '`' || c == '[') {
            if (!copyQuoted(sql, i, c == '[' ? ']' : c, shape.text)) {
                return false;
            }
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment runs to the newline or the end of the text; the newline itself is
            // copied by the plain-character branch.
            const auto end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            shape.text.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) {
                return false;
            }
            shape.text.append(sql.substr(i, end + 2 - i));
            i = end + 2;
        } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
            return false;  // parameters of its own (or an unrewritten date literal)
        } else {
            shape.text += c;
            ++i;
        }
    }
    return true;
}

}  // namespace ixan
