#include "export/app/export_app.h"

#include "common/config.h"
#include "common/qt/qt_prompts.h"
#include "common/qt/qt_translations.h"
#include "common/registry.h"
#include "export/dialog_export_runner.h"
#include "export/ui/export_dialog.h"
#include "export/ui/export_resources.h"
#include "export/ui/system_tray_area.h"

namespace ixan {

CEVexportApp::CEVexportApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(kExportCaption));
    // Where the per-user settings live (the folder of the last export).
    setOrganizationName(QStringLiteral("Dalmor IXAN"));
    // The program ends when its dialog ends, not when its last window is hidden.
    setQuitOnLastWindowClosed(false);
}

int CEVexportApp::initInstance() {
    const std::string path = readRegistryValue("path");
    loadProgramConfig(config_, path, ConfigReader::Export, log_);

    // The save dialog and the buttons of the message boxes in the desktop's language.
    const std::unique_ptr<QTranslator> qtTexts = installQtTranslations();

    SystemTrayArea tray;
    QtPrompts prompts(QString::fromLatin1(kLastFolderSetting));
    CEVexportDlg dialog(tray, prompts);
    dialog.setExportRunner(exporttool::makeDialogExportRunner(config_.global, log_));
    dialog.exec();
    return 0;
}

}  // namespace ixan
