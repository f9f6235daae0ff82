#pragma once
// Dates as a German operator types them into the date pickers.

#include <optional>
#include <string_view>

#include "export/export_run.h"

namespace ixan::exporttool {

// The day that `text` names, read the German way (surrounding blanks ignored):
//   TT.MM.JJJJ and T.M.JJJJ        01.03.2024, 1.3.2024
//   TT.MM.JJ                       01.03.24 (00 to 29: 20xx, 30 to 99: 19xx)
//   TT.MM. and T.M                 01.03., 1.3 (the current year)
//   TTMMJJJJ and TTMMJJ            01032024, 010324
//   JJJJ-MM-TT                     2024-03-01
// nullopt for anything else and for a day that does not exist (31.02.2024): a date the
// picker cannot read is never turned into another one.
std::optional<ExportDate> parseTypedDate(std::string_view text, int currentYear);

// "TT.MM.JJJJ" of date, as the pickers show it.
std::string formatGermanDate(const ExportDate& date);

}  // namespace ixan::exporttool
