/*
 * Builds the icon, the logo, the tray menu and the save request from the compiled-in resources and
 * the text constants. Each function that reads a resource path first calls ensureResources, so the
 * resource file is registered once before any lookup.
 */
#include "export/ui/export_resources.h"

#include <QAction>
#include <QMenu>

#include "common/qt/prompts.h"
#include "export/ui/tray_dialog.h"

// The resource file is compiled into this static library; it is registered on first use.
static void initExportResources() {
    // Q_INIT_RESOURCE must be used outside any namespace, hence this global wrapper.
    Q_INIT_RESOURCE(export_ui);
}

namespace ixan {

namespace {

void ensureResources() {
    // A function-local static is initialised once, even with concurrent callers, so the
    // registration runs a single time.
    static const bool registered = [] {
        initExportResources();
        return true;
    }();
    (void)registered;
}

}  // namespace

QIcon loadIconGroup(const QStringList& files) {
    QIcon icon;
    for (const QString& file : files) {
        const QPixmap image(file);
        // Files that fail to load are skipped; if none loads, the icon stays null.
        if (!image.isNull()) {
            icon.addPixmap(image);
        }
    }
    return icon;
}

QIcon exportIcon() {
    ensureResources();
    return loadIconGroup({QStringLiteral(":/ixan-export/icon161-16.png"),
                          QStringLiteral(":/ixan-export/icon161-32.png"),
                          QStringLiteral(":/ixan-export/icon161-48.png")});
}

QPixmap exportLogo() {
    ensureResources();
    return QPixmap(QStringLiteral(":/ixan-export/bitmap1001.png"));
}

std::unique_ptr<QMenu> makeTrayMenu() {
    auto menu = std::make_unique<QMenu>();
    QMenu* popup = menu->addMenu(QString::fromUtf8(kTrayMenuTitle));
    QAction* quit = popup->addAction(QString::fromUtf8(kTrayMenuQuitText));
    // The quit item carries kIdCancel as its data, the command id handed on when it is triggered.
    quit->setData(kIdCancel);
    return menu;
}

SaveFileRequest exportSaveRequest() {
    SaveFileRequest request;
    request.defaultSuffix = QString::fromUtf8(kDefaultSuffix);
    request.nameFilters = {QString::fromUtf8(kExcelFilter), QString::fromUtf8(kCsvFilter),
                           QString::fromUtf8(kXlsxFilter)};
    // The first filter, .xls, matches the default suffix "xls".
    request.selectedFilter = 0;
    request.confirmOverwrite = true;
    return request;
}

}  // namespace ixan
