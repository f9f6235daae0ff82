/*
 * Checks that mapDialogRect turns rectangles in dialog units into pixels for given base units, and
 * that the base units of the dialog font agree with that font's metrics.
 */
#include "common/qt/dialog_units.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <ostream>

#include "common/qt/tests/test_printers.h"

namespace ixan {
namespace {

TEST(DialogUnits, MapsEdgesWithRounding) {
    struct Case {
        DialogBaseUnits units;
        QRect dialogUnits;
        QRect pixels;
    };
    // The expected pixels are x times charWidth over 4 and y times charHeight over 8, rounded to
    // nearest. For example, with 6 x 13, x 188 gives 282 and y 102 gives 165.75, so 166.
    const Case cases[] = {
        // 6 x 13: the base units of an 8-point dialog font at 96 dpi.
        {{6, 13}, QRect(188, 102, 50, 16), QRect(282, 166, 75, 26)},
        {{6, 13}, QRect(11, 102, 50, 16), QRect(17, 166, 75, 26)},  // 16.5 rounds up
        {{6, 13}, QRect(140, 8, 99, 19), QRect(210, 13, 149, 31)},
        {{6, 13}, QRect(13, 61, 14, 8), QRect(20, 99, 21, 13)},
        {{6, 13}, QRect(0, 0, 250, 124), QRect(0, 0, 375, 202)},
        // Other fonts scale the same template.
        {{7, 16}, QRect(188, 102, 50, 16), QRect(329, 204, 88, 32)},
        {{8, 16}, QRect(0, 0, 250, 124), QRect(0, 0, 500, 248)},
        {{6, 13}, QRect(0, 0, 0, 0), QRect(0, 0, 0, 0)},
    };
    // Every case is checked, and each failure names its base units and rectangle, so one bad case
    // does not hide the others.
    for (const Case& c : cases) {
        EXPECT_EQ(mapDialogRect(c.dialogUnits, c.units), c.pixels)
            << "base " << c.units.charWidth << "x" << c.units.charHeight << ", dialog units "
            << ::testing::PrintToString(c.dialogUnits);
    }
}

TEST(DialogUnits, BaseUnitsComeFromTheFont) {
    const QFont font = dialogFont();
    EXPECT_EQ(font.pointSize(), 8);
    const DialogBaseUnits units = dialogBaseUnits(font);
    const QFontMetrics metrics(font);
    // Only the height is pinned to the metrics. The width is held between 3 and the advance of the
    // widest letter, W.
    EXPECT_EQ(units.charHeight, metrics.height());
    EXPECT_GE(units.charWidth, 3);
    EXPECT_LE(units.charWidth, metrics.horizontalAdvance(QLatin1Char('W')));
}

}  // namespace
}  // namespace ixan
