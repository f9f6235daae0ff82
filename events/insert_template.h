#pragma once
// The configured "sql" template compiled once per store run: a statement with eight
// parameters that is prepared once and run with each row's values bound, and for data
// sources that take several rows in one statement, the template's parts.

#include <optional>
#include <string>
#include <string_view>

namespace ixan {

// The template with a "?" in place of each of its eight "%s" ("%%" gives "%"). Nothing
// when the template does not allow it: another number of "%s", a "%s" inside quotes, a
// "?" or a comment of its own; such a template is filled with literal values instead.
std::optional<std::string> parameterisedTemplate(std::string_view sqlTemplate);

// A template of exactly the form INSERT INTO <table> [(<columns>)] VALUES (%s, ... %s)
// with eight "%s" and an optional ";": the part up to the row, for a statement that
// appends several filled rows separated by commas.
struct MultiRowTemplate {
    std::string head;  // "INSERT INTO ... VALUES "
};
std::optional<MultiRowTemplate> multiRowTemplate(std::string_view sqlTemplate);

}  // namespace ixan
