/*
 * A line edit that holds a date as text: the text is read with parseTypedDate, shown back by
 * setDate as dd.MM.yyyy, and rewritten in that form on Return or on losing focus, but only when it
 * can be read. A calendar popup is made on the first drop-down (the arrow action, F4 or Alt+Down)
 * and then kept in calendar_. Picking a day in it writes that day into the field. Up and Down step
 * the date by one day.
 */
#include "export/ui/date_picker.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "export/typed_date.h"

namespace ixan {

namespace {

// The longest text the validator takes, ten characters as in 01.03.2024.
constexpr int kMaxTypedLength = 10;  // TT.MM.JJJJ

}  // namespace

CDateTimeCtrl::CDateTimeCtrl(const QDate& date, QWidget* parent) : QLineEdit(parent) {
    // Digits and the separators of the forms it reads; anything else is not taken.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.\\- ]{0,%1}").arg(kMaxTypedLength)), this));
    setMaxLength(kMaxTypedLength + 2);
    QAction* dropDown =
        addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(dropDown, &QAction::triggered, this, &CDateTimeCtrl::showCalendar);
    connect(this, &QLineEdit::returnPressed, this, &CDateTimeCtrl::normalize);
    setDate(date);
}

QDate CDateTimeCtrl::date() const {
    // The text is read anew on each call, with the current year passed to the parser, so the same
    // text can give a different day in another year.
    const std::optional<exporttool::ExportDate> typed =
        exporttool::parseTypedDate(text().toStdString(), QDate::currentDate().year());
    // A text the parser cannot read gives a null QDate, whose isValid() is false; callers check
    // for that.
    return typed ? QDate(typed->year, typed->month, typed->day) : QDate();
}

void CDateTimeCtrl::setDate(const QDate& date) {
    setText(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
}

// Unreadable text is left as typed, so the dialog can quote it back in its refusal.
void CDateTimeCtrl::normalize() {
    const QDate day = date();
    if (day.isValid()) {
        setDate(day);
    }
}

void CDateTimeCtrl::showCalendar() {
    // Made once, as a child of the field with Qt::Popup so it closes on a click outside, and
    // reused on every later drop-down.
    if (calendar_ == nullptr) {
        calendar_ = new QCalendarWidget(this);
        calendar_->setWindowFlags(Qt::Popup);
        calendar_->setGridVisible(true);
        connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate& day) {
            setDate(day);
            calendar_->hide();
            setFocus(Qt::PopupFocusReason);
        });
        // Activation (Enter or a double click) only hides the popup; a single click also gives the
        // focus back to the field.
        connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& day) {
            setDate(day);
            calendar_->hide();
        });
    }
    const QDate day = date();
    calendar_->setSelectedDate(day.isValid() ? day : QDate::currentDate());
    calendar_->adjustSize();
    // Example: a field 200 by 24 at global (100, 50) gives bottomRight (300, 74); a calendar 250
    // wide then moves to (50, 74), so the right edges line up.
    const QPoint bottomRight = mapToGlobal(QPoint(width(), height()));
    calendar_->move(bottomRight.x() - calendar_->width(), bottomRight.y());
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void CDateTimeCtrl::keyPressEvent(QKeyEvent* event) {
    const bool dropDown = event->key() == Qt::Key_F4 ||
                          (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier));
    if (dropDown) {
        showCalendar();
        return;
    }
    // Plain Up or Down without Alt. When the text is unreadable the key is swallowed and does not
    // reach QLineEdit.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // The arrows step the day, as in a date picker of the desktop.
        const QDate day = date();
        if (day.isValid()) {
            // Up on 31.12.2023 gives 01.01.2024. selectAll lets the next typed character replace
            // the whole date.
            setDate(day.addDays(event->key() == Qt::Key_Up ? 1 : -1));
            selectAll();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CDateTimeCtrl::focusOutEvent(QFocusEvent* event) {
    // Normalised before the base handler runs, so the field shows the canonical form once it loses
    // focus.
    normalize();
    QLineEdit::focusOutEvent(event);
}

}  // namespace ixan
