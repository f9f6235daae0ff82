#pragma once
// A dialog that lives in the notification area: it adds an icon there, hides itself
// instead of minimising, shows itself again when the icon is double-clicked and offers
// a popup menu on a right click. While it sits in the tray every attempt to show the
// window is suppressed.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <memory>

#include "export/ui/tray_area.h"

class QMenu;

namespace ixan {

// Command ids of the dialogs.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Where a popup of that size opens so that its bottom edge lies at the cursor and its
// left edge at the cursor's x.
QPoint trayMenuPosition(QPoint cursor, QSize menuSize);

class CTrayDialog : public QDialog {
    Q_OBJECT
  public:
    // REQUIRES: tray outlives the dialog. It is not owned.
    explicit CTrayDialog(TrayArea& tray, QWidget* parent = nullptr);
    ~CTrayDialog() override;

    CTrayDialog(const CTrayDialog&) = delete;
    CTrayDialog& operator=(const CTrayDialog&) = delete;

    // Takes the icon for the notification area (see loadIconGroup). A null icon, as
    // from a missing resource, changes nothing. An icon already shown is not updated.
    void loadTrayIcon(const QIcon& icon);

    // The tooltip the icon shows (added to the icon as it is shown next).
    void setTrayTip(const QString& tip);

    // Takes ownership of the menu; its first submenu is the tray popup, and each of its
    // actions carries its command id as data(). Returns whether a menu was attached;
    // with none, right clicks on the icon do nothing.
    bool loadTrayMenu(std::unique_ptr<QMenu> menu);

    // Adds the icon to the notification area. False, and no call, when it is already
    // shown; otherwise the result of the add.
    bool addTrayIcon();

    // The minimise of the window (the Minimieren button, the window manager): sends the
    // window to the tray; where there is no notification area (or the icon cannot be
    // added) it minimises the window as usual. Nothing happens while the icon is shown.
    virtual void minimizeToTray();

    // A command from a button or menu item. kIdCancel ends the dialog.
    virtual void onCommand(int commandId);

    // The notification area's report of a click on the icon: a double click restores
    // the window, the context menu click opens the tray popup, a single click does
    // nothing.
    void onTrayNotification(ixan::TrayClick click, QPoint cursor);

    void setVisible(bool visible) override;

    // Runs the dialog modally until done() (accept, reject, close, the tray menu's
    // cancel command), also while it sits hidden in the tray; returns the result.
    int exec() override;

    bool iconShown() const { return iconShown_; }
    bool showAllowed() const { return showAllowed_; }
    // The tray popup, or nullptr when no menu was attached.
    QMenu* trayPopup() const;

  protected:
    // Restores the window from the tray.
    void onTrayLeftDoubleClick();
    // Opens the tray popup at the cursor.
    void onTrayRightDown(QPoint cursor);

    // Queues minimizeToTray(); it runs once the current handler has returned.
    void postMinimize();

    // Adds the icon so that the dialog starts in the notification area. Without a
    // notification area, or when the icon cannot be added, the window may show at once:
    // with no icon to open it from, it would run unseen. Returns whether the icon was
    // added.
    bool startInTray();

    void changeEvent(QEvent* event) override;

    TrayArea& tray() const { return tray_; }

  private:
    void hideToTray();
    void minimizeNormally();

    TrayArea& tray_;

    bool iconShown_ = false;
    TrayIcon notifyIcon_;
    std::unique_ptr<QMenu> trayMenu_;
    bool showAllowed_ = false;
    bool minimizingNormally_ = false;
};

}  // namespace ixan
