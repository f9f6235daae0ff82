/*
 * Tests that a CColorStatic label paints a button-face background and black text until it is given
 * a colour, and that it repaints inside setBackgroundColor itself. The helpers grab the widget
 * into an image and measure it: one finds the colour held by the most pixels and one the darkest
 * grey level. An event filter counts paint events so a test can tell whether a repaint happened
 * before a call returned.
 */
#include "export/ui/color_static.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>

#include <map>

#include "common/qt/tests/test_printers.h"

namespace ixan {
namespace {

// The colour that covers most of the widget as it paints itself.
QColor dominantColor(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque so pixels that differ only in alpha are counted as one
            // colour.
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb best = 0;
    int bestCount = -1;
    // std::map walks colours in ascending QRgb order and the strict > keeps the first, so on a tie
    // the lowest value wins; an empty grab leaves best at 0 and yields black.
    for (const auto& [rgb, count] : counts) {
        if (count > bestCount) {
            best = rgb;
            bestCount = count;
        }
    }
    return QColor(best);
}

int darkestGray(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    // Starting at 255 means an image with no pixels reports white.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
    }
    return darkest;
}

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false lets the paint still reach the label; the filter only counts.
        return false;
    }
};

TEST(ColorStatic, PaintsInButtonFaceUntilGivenAColour) {
    CColorStatic label(QStringLiteral("Von:"));
    label.resize(80, 20);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(label.backgroundColor(), buttonFace);
    EXPECT_EQ(label.textColor(), QColor(Qt::black));
    EXPECT_EQ(dominantColor(label), buttonFace);
}

TEST(ColorStatic, NewColourIsPaintedAtOnce) {
    CColorStatic label(QStringLiteral("Bis:"));
    label.resize(80, 20);
    label.show();
    // The first paint caused by show() is handled here, before the counter is installed, so the
    // counter only sees repaints caused by setBackgroundColor.
    QApplication::processEvents();
    PaintCounter counter;
    label.installEventFilter(&counter);

    const QColor lilac(235, 233, 237);
    label.setBackgroundColor(lilac);
    // No events are processed between the call and this check, so only a synchronous repaint can
    // raise the count.
    EXPECT_GE(counter.paints, 1) << "painted before setBackgroundColor returned";
    EXPECT_EQ(label.backgroundColor(), lilac);
    EXPECT_EQ(dominantColor(label), lilac);

    const QColor second(10, 120, 200);
    label.setBackgroundColor(second);
    EXPECT_EQ(dominantColor(label), second);
    label.removeEventFilter(&counter);
}

TEST(ColorStatic, TextStaysBlackOnAnyBackground) {
    CColorStatic label(QStringLiteral("MMMM"));
    QFont big = label.font();
    big.setPixelSize(20);
    label.setFont(big);
    label.resize(120, 30);
    label.setBackgroundColor(QColor(255, 255, 255));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::black));
    // On the 0 to 255 grey scale, 30 is near black; 20-pixel M glyphs give enough solid strokes
    // for some pixel to reach it.
    EXPECT_LT(darkestGray(label), 30) << "the text is drawn in black";
}

}  // namespace
}  // namespace ixan
