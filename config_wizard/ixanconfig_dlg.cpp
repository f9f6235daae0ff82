/*
 * Builds the wizard window by hand at fixed dialog-unit positions, fills it from the borrowed
 * Config and turns its buttons into the configuration write and the service restart.
 * createControls lays out and wires the controls, then onInitDialog copies the log path and the
 * non-empty hosts into them; from then on the widgets, not Config, hold what the operator edits.
 * Fertigstellen hands the field and list texts to the shared writer, restarts the service only
 * when the list has entries, and closes; every way of cancelling goes through the confirmation
 * question.
 */
#include "config_wizard/ixanconfig_dlg.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/config.h"
#include "common/qt/beside_event_loop.h"
#include "common/qt/busy_cursor.h"
#include "common/qt/dialog_units.h"
#include "common/trim.h"
#include "config_wizard/config_writer.h"
#include "config_wizard/service_helper.h"

namespace ixan {

namespace {

// The client area in dialog units; createControls converts it to pixels with the font's base
// units, so the fixed window size follows the font.
constexpr int kDialogWidthDu = 320;
constexpr int kDialogHeightDu = 200;
constexpr int kDialogFontPoints = 8;

// A control's rectangle in dialog units, given as left and top edge, width and height, the form
// mapDialogRect takes.
struct Placement {
    int left, top, width, height;
};

// The group frames kLogGroupPlace and kDeviceGroupPlace enclose the places of the controls inside
// them, which is why createControls lowers the frames.
constexpr Placement kOkPlace{263, 177, 50, 16};
constexpr Placement kCancelPlace{7, 177, 50, 16};
constexpr Placement kLogGroupPlace{15, 17, 286, 27};
constexpr Placement kDeviceGroupPlace{17, 55, 284, 111};
constexpr Placement kListPlace{25, 89, 190, 70};
constexpr Placement kAddressPlace{25, 71, 191, 13};
constexpr Placement kAddPlace{226, 70, 63, 14};
constexpr Placement kBrowsePlace{267, 28, 22, 14};
constexpr Placement kDeletePlace{226, 91, 63, 14};
constexpr Placement kLogPathPlace{23, 29, 238, 12};

// The folder the file dialog starts in: the configured log path itself when it is a
// folder, otherwise the folder it lies in, if that exists.
QString logFolder(const QString& logPath) {
    if (logPath.isEmpty()) {
        return {};
    }
    const QFileInfo info(logPath);
    if (info.isDir()) {
        return info.absoluteFilePath();
    }
    // For "/var/log/ixansys.log", which is no folder, this gives "/var/log" when that folder
    // exists and an empty string otherwise; a relative path is taken against the current
    // directory.
    const QDir parent = info.absoluteDir();
    return parent.exists() ? parent.absolutePath() : QString();
}

}  // namespace

CixanconfigDlg::CixanconfigDlg(Config& config, Prompts& prompts, ServiceManager& services,
                               QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      config_(config),
      prompts_(prompts),
      services_(services) {
    setWindowTitle(QStringLiteral("IXAN Config"));
    // The font must be set before createControls, whose conversion from dialog units reads font().
    QFont dialogFont = font();
    dialogFont.setPointSize(kDialogFontPoints);
    setFont(dialogFont);
    createControls();
    // Runs after createControls because it writes into the widgets created there.
    onInitDialog();
}

void CixanconfigDlg::createControls() {
    // Each control gets its pixel rectangle, its id for control() and an object name that
    // findChild can look up.
    const DialogBaseUnits base = dialogBaseUnits(font());
    auto place = [&](QWidget* w, const Placement& p, int id, const char* name) {
        w->setGeometry(mapDialogRect(QRect(p.left, p.top, p.width, p.height), base));
        w->setProperty(kControlIdProperty, id);
        w->setObjectName(QString::fromLatin1(name));
    };
    // A fixed size keeps the dialog-unit layout intact; the window cannot be resized.
    const QRect client = mapDialogRect(QRect(0, 0, kDialogWidthDu, kDialogHeightDu), base);
    setFixedSize(client.size());

    // Template order, which is also the tab order.
    auto* finish = new QPushButton(QStringLiteral("Fertigstellen"), this);
    place(finish, kOkPlace, kIdOk, "finishButton");
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    place(cancel, kCancelPlace, kIdCancel, "cancelButton");
    auto* logGroup = new QGroupBox(
        QString::fromUtf8("Bitte wählen Sie einen Speicherort für die Log-Datei"), this);
    // The frames carry -1, so control() never returns them for any of the positive ids.
    place(logGroup, kLogGroupPlace, -1, "logGroup");
    auto* deviceGroup = new QGroupBox(QStringLiteral("Bitte tragen Sie die IXANs ein"), this);
    place(deviceGroup, kDeviceGroupPlace, -1, "deviceGroup");
    deviceList_ = new QListWidget(this);
    place(deviceList_, kListPlace, kIdDeviceList, "deviceList");
    // Unsorted, the list keeps the order of adding, which deviceEntries passes on as the order of
    // the written sections.
    deviceList_->setSortingEnabled(false);
    deviceList_->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    addressEdit_ = new QLineEdit(this);
    place(addressEdit_, kAddressPlace, kIdAddressEdit, "addressEdit");
    auto* add = new QPushButton(QString::fromUtf8("hinzufügen"), this);
    place(add, kAddPlace, kIdAddButton, "addButton");
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    place(browse, kBrowsePlace, kIdBrowseButton, "browseButton");
    auto* remove = new QPushButton(QString::fromUtf8("löschen"), this);
    place(remove, kDeletePlace, kIdDeleteButton, "deleteButton");
    logPathEdit_ = new QLineEdit(this);
    place(logPathEdit_, kLogPathPlace, kIdLogPathEdit, "logPathEdit");
    // Read-only: the path changes only through the browse button's file dialog.
    logPathEdit_->setReadOnly(true);

    // The frames lie under the controls they surround, so clicks reach the controls.
    deviceGroup->lower();
    logGroup->lower();

    // Enter in the address field presses "hinzufügen", so typing an address and pressing Enter
    // adds it instead of finishing.
    add->setDefault(true);

    // "Fertigstellen" is not tied to QDialog::accept; finishing always goes through onFinish and
    // its checks.
    connect(finish, &QPushButton::clicked, this, &CixanconfigDlg::onFinish);
    connect(cancel, &QPushButton::clicked, this, &CixanconfigDlg::onCancelWizard);
    connect(add, &QPushButton::clicked, this, &CixanconfigDlg::onAddAddress);
    connect(browse, &QPushButton::clicked, this, &CixanconfigDlg::onBrowseLogFile);
    connect(remove, &QPushButton::clicked, this, &CixanconfigDlg::onDeleteAddress);
}

void CixanconfigDlg::onInitDialog() {
    const Config& cfg = config_;
    // The log path is shown as loaded, with no trimming.
    logPathEdit_->setText(QString::fromStdString(cfg.global.log));
    for (const NodeEntry& node : cfg.nodes) {
        // Entries with an empty host are left out, so they vanish from the file at the next write.
        if (!node.host.empty()) {
            deviceList_->addItem(QString::fromStdString(node.host));
        }
    }
    // The operator's first step is typing an address.
    addressEdit_->setFocus(Qt::OtherFocusReason);
}

QWidget* CixanconfigDlg::control(int id) const {
    // A linear search over direct children only; the first child whose id property matches wins.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant v = w->property(kControlIdProperty);
        if (v.isValid() && v.toInt() == id) {
            return w;
        }
    }
    return nullptr;
}

std::vector<std::string> CixanconfigDlg::deviceEntries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < deviceList_->count(); ++i) {
        // Texts go out as they stand; the writer trims them and drops blank ones.
        entries.push_back(deviceList_->item(i)->text().toStdString());
    }
    return entries;
}

bool CixanconfigDlg::writeConfiguration() {
    // The writer reloads the written file into config_; its reason text is dropped here, as the
    // operator has already seen the messages.
    return ixan::writeConfiguration(config_, logPathEdit_->text().toStdString(), deviceEntries(),
                                    [this](const std::string& text) {
                                        prompts_.showMessage(this,
                                                             QString::fromLatin1(kWizardAppName),
                                                             QString::fromStdString(text));
                                    })
        .ok();
}

void CixanconfigDlg::onAddAddress() {
    const QString typed = addressEdit_->text();
    const std::string address = std::string(trimmed(typed.toStdString(), kWhiteSpace));
    // An address pollwerk could not read back is refused now, not at Fertigstellen; it
    // stays in the field to be corrected.
    if (const auto bad = findUnreadableEntry("", {address})) {
        prompts_.showMessage(this, QString::fromLatin1(kWizardAppName),
                             QString::fromStdString(unreadableEntryMessage(*bad)));
        addressEdit_->setFocus(Qt::OtherFocusReason);
        addressEdit_->selectAll();
        return;
    }
    // An address of blanks only clears the field and adds nothing; a duplicate is added like any
    // other.
    addressEdit_->clear();
    if (!address.empty()) {
        deviceList_->addItem(QString::fromStdString(address));
    }
}

void CixanconfigDlg::onDeleteAddress() {
    const QList<QListWidgetItem*> selected = deviceList_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // takeItem removes the row and hands ownership back, so the item must be deleted here; with
    // single selection the front item is the only one.
    delete deviceList_->takeItem(deviceList_->row(selected.front()));
    deviceList_->clearSelection();
    deviceList_->setCurrentRow(-1);
}

void CixanconfigDlg::onBrowseLogFile() {
    SaveFileRequest request;
    request.defaultSuffix = QStringLiteral("log");
    request.initialName = QStringLiteral("ixansys");
    request.nameFilters = {QStringLiteral("IXAN Log-Datei (*.log)")};
    // The start folder comes from the path loaded with the configuration, not from the text now in
    // the field.
    request.initialFolder = logFolder(QString::fromStdString(config_.global.log));
    request.confirmOverwrite = true;
    // Cancelling the file dialog leaves the field unchanged.
    if (const auto chosen = prompts_.askSaveFileName(this, request)) {
        logPathEdit_->setText(*chosen);
    }
}

void CixanconfigDlg::onCancelWizard() {
    if (prompts_.askOkCancel(this, QString::fromLatin1(kCancelCaption),
                             QString::fromUtf8(kCancelQuestion))) {
        // QDialog::reject is called directly; this class's reject would ask the question again.
        QDialog::reject();
    }
}

void CixanconfigDlg::onFinish() {
    // Counted before the write; an empty list continues only after OK, and the file then holds the
    // [Global] lines alone.
    const bool haveDevices = deviceList_->count() > 0;
    if (!haveDevices && !prompts_.askOkCancel(this, QString::fromLatin1(kWizardAppName),
                                              QString::fromUtf8(kEmptyListQuestion))) {
        return;
    }
    // The writer has already shown why; the dialog stays open for a change and another try.
    if (!writeConfiguration()) {
        return;
    }
    // With no device there is nothing to poll, so the service is left as it is.
    if (haveDevices) {
        restartService();
    }
    QDialog::accept();
}

void CixanconfigDlg::restartService() {
    // A service can take seconds to stop: the window keeps painting meanwhile, under a
    // busy cursor, and takes no input.
    const BusyCursor busy;
    // Disabling blocks input while runBesideEventLoop keeps the window painting; the busy cursor
    // goes only when busy leaves scope, after re-enabling.
    setEnabled(false);
    runBesideEventLoop([this] { ixan::restartService(services_); });
    setEnabled(true);
}

void CixanconfigDlg::reject() {
    // Escape and the close box reach the same question as the cancel button.
    onCancelWizard();
}

}  // namespace ixan
