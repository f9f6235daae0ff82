/*
 * A label that fills its own background with a settable colour and draws black text, both set
 * through its palette.
 */
#include "export/ui/color_static.h"

#include <QPalette>

namespace ixan {

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      backgroundColor_(palette().color(QPalette::Button)),
      textColor_(Qt::black) {
    setAutoFillBackground(true);
    applyColors();
}

void CColorStatic::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    applyColors();
    // The palette change alone is painted later; repaint paints it at once.
    repaint();
}

void CColorStatic::applyColors() {
    QPalette colors = palette();
    // Setting all three groups keeps the colours when the window is inactive or the label
    // disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Window, backgroundColor_);
        colors.setColor(group, QPalette::WindowText, textColor_);
    }
    setPalette(colors);
}

}  // namespace ixan
