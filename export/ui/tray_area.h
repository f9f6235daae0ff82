#pragma once
// The notification area of the desktop, behind a small interface so that the tray
// dialog can be driven without a desktop. The program uses SystemTrayArea; tests use
// a recording fake.

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

namespace ixan {

// What the tray dialog puts into the notification area.
struct TrayIcon {
    QIcon icon;   // null until one is loaded; an area refuses an icon without one
    QString tip;  // the tooltip; empty: none
};

// What the desktop reports of a click on the icon (the activation reasons of
// QSystemTrayIcon that the dialog tells apart).
enum class TrayClick {
    Click,
    DoubleClick,
    ContextMenu,
};

// One icon at a time.
class TrayArea : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Whether the desktop has a notification area at all.
    virtual bool isAvailable() const = 0;

    // Puts the icon into the notification area. Returns false when it could not be
    // added; nothing is then shown.
    virtual bool addIcon(const TrayIcon& icon) = 0;

    // Removes the icon. Returns false when there was none to remove or the removal
    // failed; the icon then stays as it was.
    virtual bool deleteIcon() = 0;

  signals:
    // A click on the icon, with the cursor position in screen coordinates at the time
    // of the click.
    void activated(ixan::TrayClick click, QPoint cursor);
};

}  // namespace ixan
