#pragma once
// Dialog 102, the main dialog of the export tool: two date pickers, Export and
// Minimieren. It starts in the notification area; the export itself is the injected
// runner, message boxes and the save dialog go through Prompts.

#include <QDate>
#include <QIcon>
#include <QString>

#include "export/ui/export_runner.h"
#include "export/ui/tray_dialog.h"

class QMenu;
class QPushButton;

namespace ixan {

class CColorStatic;
class CDateTimeCtrl;
class CExportProgressDlg;
class Prompts;

class CEVexportDlg : public CTrayDialog {
    Q_OBJECT
  public:
    // REQUIRES: tray and prompts outlive the dialog; neither is owned. The dialog
    // adds its tray icon here, so it starts hidden in the notification area (shown at
    // once when there is none).
    CEVexportDlg(TrayArea& tray, Prompts& prompts, ExportRunner runner = {},
                 QWidget* parent = nullptr);

    // REQUIRES: a runner before the first Export click; without one an export writes
    // nothing and shows nothing.
    void setExportRunner(ExportRunner runner);

    // A message box owned by this dialog, captioned "IXAN-Export"; for the runner's own
    // messages.
    void showMessage(const QString& text);

    // The Export click: reads both pickers (a date they cannot read is refused with a
    // message), checks the range, asks for the target file, runs the export.
    // "Daten wurden Exportiert." and the way back to the tray follow only when the file
    // was written.
    void onExport();
    // The Minimieren click: queues the minimise to the tray.
    void onMinimize();
    // The export run for the chosen file on a worker thread, with a busy cursor and the
    // progress dialog; the window keeps painting meanwhile. Reads the range of the last
    // Export click; shows the runner's messages once it has returned.
    ExportOutcome writeExportFile(const QString& path);

    // While an export runs, minimising waits and ending the dialog asks the export to
    // stop first.
    void minimizeToTray() override;
    void onCommand(int commandId) override;
    void reject() override;

    QDate startDate() const { return startDate_; }
    QDate endDate() const { return endDate_; }
    // The progress dialog while an export runs, otherwise nullptr.
    CExportProgressDlg* progressDialog() const { return progress_; }
    // The dialog's context menu with the About entry (the window menu of the desktop
    // cannot take entries of the program's own).
    QMenu* windowMenu() const { return windowMenu_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void onInitDialog();
    void showAbout();

    Prompts& prompts_;
    ExportRunner runner_;

    // The zero date until the first Export click.
    QDate startDate_ = QDate(1899, 12, 30);
    QDate endDate_ = QDate(1899, 12, 30);
    QIcon windowIcon_;

    QPushButton* exportButton_ = nullptr;
    QPushButton* minimizeButton_ = nullptr;
    CDateTimeCtrl* startPicker_ = nullptr;
    CDateTimeCtrl* endPicker_ = nullptr;
    CExportProgressDlg* progress_ = nullptr;
    exporttool::ExportProgress* running_ = nullptr;
    CColorStatic* labelHint_ = nullptr;
    CColorStatic* labelFrom_ = nullptr;
    CColorStatic* labelTo_ = nullptr;
    QMenu* windowMenu_ = nullptr;
};

}  // namespace ixan
