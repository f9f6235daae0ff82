/*
 * A TrayArea backed by a single QSystemTrayIcon. addIcon creates it only when a tray exists and no
 * icon is present. It maps Qt's activation reasons to TrayClick values sent with the cursor
 * position. deleteIcon hides the icon and schedules its deletion, which allows a new addIcon
 * afterwards.
 */
#include "export/ui/system_tray_area.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace ixan {

SystemTrayArea::SystemTrayArea(QObject* parent) : TrayArea(parent) {}

SystemTrayArea::~SystemTrayArea() = default;

bool SystemTrayArea::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTrayArea::addIcon(const TrayIcon& icon) {
    // Returns false when there is no tray, when an icon already exists, or when the image is null;
    // a second add never replaces the first.
    if (!isAvailable() || icon_ != nullptr || icon.icon.isNull()) {
        return false;
    }
    icon_ = new QSystemTrayIcon(icon.icon, this);
    if (!icon.tip.isEmpty()) {
        icon_->setToolTip(icon.tip);
    }
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        emit activated(TrayClick::Click, QCursor::pos());
                        break;
                    case QSystemTrayIcon::DoubleClick:
                        emit activated(TrayClick::DoubleClick, QCursor::pos());
                        break;
                    case QSystemTrayIcon::Context:
                        emit activated(TrayClick::ContextMenu, QCursor::pos());
                        break;
                    // Middle and unknown clicks emit nothing.
                    case QSystemTrayIcon::MiddleClick:
                    case QSystemTrayIcon::Unknown:
                        break;
                }
            });
    icon_->show();
    return true;
}

bool SystemTrayArea::deleteIcon() {
    if (icon_ == nullptr) {
        return false;
    }
    icon_->hide();
    // deleteLater defers destruction to the event loop, so a call from inside the icon's own
    // activated handler does not delete the sender while it is still emitting.
    icon_->deleteLater();
    icon_ = nullptr;
    return true;
}

}  // namespace ixan
