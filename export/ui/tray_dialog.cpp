#include "export/ui/tray_dialog.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>

namespace ixan {

QPoint trayMenuPosition(QPoint cursor, QSize menuSize) {
    return QPoint(cursor.x(), cursor.y() - menuSize.height());
}

CTrayDialog::CTrayDialog(TrayArea& tray, QWidget* parent) : QDialog(parent), tray_(tray) {
    connect(&tray_, &TrayArea::activated, this, &CTrayDialog::onTrayNotification);
}

CTrayDialog::~CTrayDialog() {
    if (iconShown_) {
        tray_.deleteIcon();
    }
}

void CTrayDialog::loadTrayIcon(const QIcon& icon) {
    if (!icon.isNull()) {
        notifyIcon_.icon = icon;
    }
}

void CTrayDialog::setTrayTip(const QString& tip) {
    notifyIcon_.tip = tip;
}

bool CTrayDialog::loadTrayMenu(std::unique_ptr<QMenu> menu) {
    if (!menu) {
        return false;
    }
    trayMenu_ = std::move(menu);
    if (QMenu* popup = trayPopup()) {
        connect(popup, &QMenu::triggered, this,
                [this](QAction* action) { onCommand(action->data().toInt()); });
    }
    return true;
}

QMenu* CTrayDialog::trayPopup() const {
    if (!trayMenu_ || trayMenu_->actions().isEmpty()) {
        return nullptr;
    }
    return trayMenu_->actions().front()->menu();
}

bool CTrayDialog::addTrayIcon() {
    if (iconShown_) {
        return false;
    }
    const bool added = tray_.addIcon(notifyIcon_);
    if (added) {
        iconShown_ = true;
    }
    return added;
}

bool CTrayDialog::startInTray() {
    if (tray_.isAvailable() && addTrayIcon()) {
        return true;
    }
    showAllowed_ = true;
    return false;
}

void CTrayDialog::minimizeToTray() {
    if (iconShown_) {
        return;
    }
    if (!tray_.isAvailable() || !tray_.addIcon(notifyIcon_)) {
        // No icon to come back from: the window goes to the taskbar instead.
        minimizeNormally();
        return;
    }
    iconShown_ = true;
    showAllowed_ = false;
    hideToTray();
}

void CTrayDialog::onCommand(int commandId) {
    if (commandId == kIdCancel) {
        reject();
    } else if (commandId == kIdOk) {
        accept();
    }
}

void CTrayDialog::postMinimize() {
    QMetaObject::invokeMethod(
        this, [this] { minimizeToTray(); }, Qt::QueuedConnection);
}

void CTrayDialog::onTrayNotification(TrayClick click, QPoint cursor) {
    switch (click) {
        case TrayClick::DoubleClick:
            onTrayLeftDoubleClick();
            break;
        case TrayClick::ContextMenu:
            onTrayRightDown(cursor);
            break;
        case TrayClick::Click:
            break;
    }
}

void CTrayDialog::onTrayLeftDoubleClick() {
    if (!iconShown_ || !tray_.deleteIcon()) {
        return;
    }
    iconShown_ = false;
    showAllowed_ = true;
    show();
    raise();
    activateWindow();
}

void CTrayDialog::onTrayRightDown(QPoint cursor) {
    QMenu* popup = trayPopup();
    if (popup == nullptr) {
        return;
    }
    if (!popup->actions().isEmpty()) {
        popup->setDefaultAction(popup->actions().front());
    }
    // The popup takes the input itself, whether or not the window is shown; a chosen
    // item arrives through onCommand.
    popup->popup(trayMenuPosition(cursor, popup->sizeHint()));
}

void CTrayDialog::setVisible(bool visible) {
    if (visible && !showAllowed_) {
        return;
    }
    QDialog::setVisible(visible);
}

void CTrayDialog::minimizeNormally() {
    minimizingNormally_ = true;
    showMinimized();
    minimizingNormally_ = false;
}

void CTrayDialog::hideToTray() {
    // QDialog::setVisible(false) would also end a QDialog::exec(); the dialog only goes
    // to the tray and keeps running.
    QWidget::setVisible(false);
}

int CTrayDialog::exec() {
    // QDialog::exec() ends its loop only when done() hides a shown window. This
    // dialog is often ended while hidden in the tray, so it waits for finished().
    QPointer<CTrayDialog> guard(this);
    const bool wasShowModal = testAttribute(Qt::WA_ShowModal);
    setAttribute(Qt::WA_ShowModal, true);
    setResult(0);

    QEventLoop loop;
    bool ended = false;
    const QMetaObject::Connection ending = connect(this, &QDialog::finished, &loop, [&] {
        ended = true;
        loop.exit();
    });
    show();  // suppressed while in the tray
    if (!ended) {
        loop.exec(QEventLoop::DialogExec);
    }
    if (guard.isNull()) {
        return QDialog::Rejected;
    }
    disconnect(ending);
    setAttribute(Qt::WA_ShowModal, wasShowModal);
    return result();
}

void CTrayDialog::changeEvent(QEvent* event) {
    // A window manager that minimises the window (its own title bar or a shortcut)
    // goes the way of the Minimieren button; without a notification area the window
    // simply stays minimised.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        !minimizingNormally_ && tray_.isAvailable()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        postMinimize();
    }
    QDialog::changeEvent(event);
}

}  // namespace ixan
