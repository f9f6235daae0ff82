/*
 * Starts the graphical wizard: loadStartupConfiguration fills the application's Config from the
 * file that the settings store names, and initInstance then hands that same Config, with the
 * prompts and the service manager, to the modal dialog, which fills its fields from it.
 */
#include "config_wizard/ixanconfig_app.h"

#include "common/config.h"
#include "common/qt/qt_translations.h"
#include "common/registry.h"
#include "config_wizard/ixanconfig_dlg.h"

namespace ixan {

void loadStartupConfiguration(Config& cfg, Prompts& prompts) {
    std::string message;
    // The loader may report more than once; each report replaces the last, so only the final text
    // reaches the message box.
    loadConfig(cfg, readRegistryValue("path"), ConfigReader::Wizard,
               [&](const std::string& text) { message = text; });
    if (!message.empty()) {
        prompts.showMessage(nullptr, QString::fromLatin1(kWizardAppName),
                            QString::fromStdString(message));
    }
}

CixanconfigApp::CixanconfigApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(kWizardAppName));
}

int CixanconfigApp::initInstance(Prompts& prompts, ServiceManager& services) {
    // The buttons of the standard dialogs in the desktop's language, where Qt ships it.
    const std::unique_ptr<QTranslator> qtTexts = installQtTranslations();
    loadStartupConfiguration(config_, prompts);
    CixanconfigDlg dialog(config_, prompts, services);
    dialog.exec();
    return 0;
}

}  // namespace ixan
