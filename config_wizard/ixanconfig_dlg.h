#pragma once
// The wizard's dialog (template 102): the log file location and the list of devices.

#include <QDialog>
#include <vector>

#include "common/config.h"
#include "common/qt/prompts.h"
#include "service/service_manager.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ixan {

// The application's name, the caption of its message boxes.
inline constexpr const char* kWizardAppName = "ixan-config";

inline constexpr const char* kCancelQuestion =
    "Wenn Sie abbrechen wird die Konfiguration nicht geschrieben.\nWollen Sie wirklich abbrechen?";
inline constexpr const char* kCancelCaption = "Abbrechen?";
inline constexpr const char* kEmptyListQuestion =
    "Sie haben noch keine IXAN angelegt\n Wollen Sie wirklich beenden?";

// Every control carries its id in the property "controlId".
inline constexpr const char* kControlIdProperty = "controlId";

class CixanconfigDlg : public QDialog {
    Q_OBJECT

  public:
    // The controls' ids.
    static constexpr int kIdOk = 1;  // "Fertigstellen"
    static constexpr int kIdCancel = 2;
    static constexpr int kIdDeviceList = 1000;
    static constexpr int kIdAddressEdit = 1001;
    static constexpr int kIdAddButton = 1002;
    static constexpr int kIdBrowseButton = 1003;
    static constexpr int kIdDeleteButton = 1004;
    static constexpr int kIdLogPathEdit = 1005;

    // The references are borrowed and must outlive the dialog. The dialog is filled from
    // config, which the written file is loaded into again.
    CixanconfigDlg(Config& config, Prompts& prompts, ServiceManager& services,
                   QWidget* parent = nullptr);

    // The control with the given id, nullptr for an unknown id.
    QWidget* control(int id) const;

    // The texts of the list, in list order.
    std::vector<std::string> deviceEntries() const;

    // Writes the configuration file from the log path field and the list; the writer's
    // messages appear as message boxes. Returns whether the file was written.
    bool writeConfiguration();

    // Adds the trimmed address; one that the configuration could not carry is refused
    // with a message and stays in the field.
    void onAddAddress();
    void onDeleteAddress();
    void onBrowseLogFile();
    // Asks the cancel question; OK closes the dialog as cancelled.
    void onCancelWizard();
    // Writes the file and, when the list is not empty, restarts the service (see
    // restartService), then closes the dialog as confirmed. A failed write keeps the
    // dialog open.
    void onFinish();
    // Stops and starts the service on a worker thread under a busy cursor; the window
    // keeps painting but takes no input until it is done.
    void restartService();

    // Escape and the close box ask the cancel question like the "Abbrechen" button.
    void reject() override;

  private:
    void createControls();
    void onInitDialog();

    Config& config_;
    Prompts& prompts_;
    ServiceManager& services_;
    QLineEdit* addressEdit_ = nullptr;
    QListWidget* deviceList_ = nullptr;
    QLineEdit* logPathEdit_ = nullptr;
};

}  // namespace ixan
