#pragma once
// The date picker of the export dialog: a text field that takes a date typed the German
// way (01.03.2024, 1.3.2024, 01.03.24, 01032024 ...), shows it as TT.MM.JJJJ, and drops
// down a calendar from the arrow at its right edge. A text it cannot read stays as
// typed and gives an invalid date, so that the dialog can refuse it.

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace ixan {

class CDateTimeCtrl : public QLineEdit {
    Q_OBJECT
  public:
    explicit CDateTimeCtrl(const QDate& date, QWidget* parent = nullptr);

    // The day the field names; an invalid date when its text names none.
    QDate date() const;
    // Shows date as TT.MM.JJJJ.
    void setDate(const QDate& date);

    // Drops the calendar down below the field, its right edge at the field's.
    void showCalendar();
    // The calendar, or nullptr before it was first shown.
    QCalendarWidget* calendar() const { return calendar_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Rewrites a readable text in the TT.MM.JJJJ form.
    void normalize();

    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace ixan
