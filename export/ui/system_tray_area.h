#pragma once
// The real notification area: a QSystemTrayIcon.

#include "export/ui/tray_area.h"

class QSystemTrayIcon;

namespace ixan {

class SystemTrayArea final : public TrayArea {
    Q_OBJECT
  public:
    explicit SystemTrayArea(QObject* parent = nullptr);
    ~SystemTrayArea() override;

    bool isAvailable() const override;
    // Fails without a notification area, while an icon is shown and for an icon
    // without a picture (the desktop would show nothing to click).
    bool addIcon(const TrayIcon& icon) override;
    bool deleteIcon() override;

  private:
    // A child of this object; a removed icon is hidden at once and freed later, since
    // the removal may run inside the icon's own activated() signal.
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace ixan
