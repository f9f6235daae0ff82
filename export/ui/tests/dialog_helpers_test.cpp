/*
 * Checks suffixOfNameFilter against a table of save-dialog filters: the extension of the first
 * "*." pattern is taken, and a bare "*" or a filter without any pattern gives an empty suffix.
 */
#include <gtest/gtest.h>

#include "export/ui/dialog_services.h"
#include "export/ui/tests/test_printers.h"

namespace ixan {
namespace {

TEST(NameFilterSuffix, TakesTheFirstPattern) {
    struct Case {
        const char* filter;
        const char* suffix;
    };
    const Case cases[] = {
        {"Microsoft Excel-Datei (*.xls)", "xls"},
        {"Comma Separated Values(*.csv)", "csv"},
        {"Microsoft Excel-Arbeitsmappe (*.xlsx)", "xlsx"},
        {"Tabellen (*.xls *.xlsx)", "xls"},
        {"Alle Dateien (*)", ""},
        {"kein Muster", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suffixOfNameFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.suffix))
            << "filter " << c.filter;
    }
}

}  // namespace
}  // namespace ixan
