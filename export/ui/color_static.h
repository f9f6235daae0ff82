#pragma once
// A static text label that paints its own background colour and black text.

#include <QColor>
#include <QLabel>

namespace ixan {

class CColorStatic : public QLabel {
    Q_OBJECT
  public:
    // Starts with the button-face colour of the label's palette as background.
    explicit CColorStatic(const QString& text = QString(), QWidget* parent = nullptr);

    // Takes the colour as background and repaints the label at once (before the call
    // returns, when the label is visible).
    void setBackgroundColor(const QColor& color);

    QColor backgroundColor() const { return backgroundColor_; }
    QColor textColor() const { return textColor_; }

  private:
    void applyColors();

    QColor backgroundColor_;
    QColor textColor_;
};

}  // namespace ixan
