/*
 * The main export window. It lays out its controls at fixed dialog-unit rectangles and starts in
 * the tray. On Export it checks both pickers, asks Prompts for a target path, and hands an
 * ExportJob to the injected runner through runBesideEventLoop. While a run is in progress,
 * running_ and progress_ point at objects on the stack of writeExportFile. minimizeToTray, reject
 * and a second Export click test running_ to wait, to ask for cancellation, or to do nothing.
 * Messages the runner gathers are shown only after it returns.
 */
#include "export/ui/export_dialog.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "common/qt/beside_event_loop.h"
#include "common/qt/busy_cursor.h"
#include "common/qt/prompts.h"
#include "export/ui/about_dialog.h"
#include "export/ui/color_static.h"
#include "export/ui/date_picker.h"
#include "export/ui/dialog_layout.h"
#include "export/ui/export_progress_dialog.h"
#include "export/ui/export_resources.h"

namespace ixan {

namespace {

// Used both as the refresh period of the progress label and as the retry delay of a minimise held
// back by a running export.
constexpr int kProgressIntervalMs = 100;

}  // namespace

// The tray icon, tip and menu are loaded before onInitDialog, whose startInTray near its end
// relies on them.
CEVexportDlg::CEVexportDlg(TrayArea& tray, Prompts& prompts, ExportRunner runner, QWidget* parent)
    : CTrayDialog(tray, parent), prompts_(prompts), runner_(std::move(runner)) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    windowIcon_ = exportIcon();
    loadTrayIcon(windowIcon_);
    setTrayTip(QString::fromUtf8(kTrayTip));
    loadTrayMenu(makeTrayMenu());
    onInitDialog();
}

void CEVexportDlg::onInitDialog() {
    setFont(dialogFont());
    const DialogBaseUnits units = dialogBaseUnits(font());
    setWindowTitle(QString::fromUtf8(kMainDialogTitle));
    setFixedSize(dialogPixelSize(kMainDialogSize, units));

    // Template order, which is also the order the controls take the focus in.
    exportButton_ = new QPushButton(QString::fromUtf8(kExportButtonText), this);
    placeControl(*exportButton_, kIdExport, kRectExport, units);
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this, [this] { onCommand(kIdExport); });

    minimizeButton_ = new QPushButton(QString::fromUtf8(kMinimizeButtonText), this);
    placeControl(*minimizeButton_, kIdMinimize, kRectMinimize, units);
    connect(minimizeButton_, &QPushButton::clicked, this, [this] { onCommand(kIdMinimize); });

    // A bitmap control takes the size of its bitmap.
    auto* logo = new QLabel(this);
    logo->setPixmap(exportLogo());
    placeControl(*logo, kIdLogo, kRectLogo, units);
    // The logo keeps its bitmap's own size rather than its template rectangle, unless the bitmap
    // is missing.
    if (!logo->pixmap().isNull()) {
        logo->resize(logo->pixmap().size());
    }

    labelHint_ = new CColorStatic(QString::fromUtf8(kHintText), this);
    placeControl(*labelHint_, kIdLabelHint, kRectHint, units);

    startPicker_ = new CDateTimeCtrl(QDate::currentDate(), this);
    placeControl(*startPicker_, kIdStartDate, kRectStartDate, units);
    endPicker_ = new CDateTimeCtrl(QDate::currentDate(), this);
    placeControl(*endPicker_, kIdEndDate, kRectEndDate, units);

    labelFrom_ = new CColorStatic(QString::fromUtf8(kFromText), this);
    placeControl(*labelFrom_, kIdLabelFrom, kRectFrom, units);
    labelTo_ = new CColorStatic(QString::fromUtf8(kToText), this);
    placeControl(*labelTo_, kIdLabelTo, kRectTo, units);

    // The labels take no focus, so Tab moves only between the two buttons and the two pickers.
    for (QLabel* label : {static_cast<QLabel*>(labelHint_), static_cast<QLabel*>(labelFrom_),
                          static_cast<QLabel*>(labelTo_), logo}) {
        label->setFocusPolicy(Qt::NoFocus);
    }
    setTabOrder(exportButton_, minimizeButton_);
    setTabOrder(minimizeButton_, startPicker_);
    setTabOrder(startPicker_, endPicker_);

    const QString aboutText = QString::fromUtf8(kAboutMenuText);
    windowMenu_ = new QMenu(this);
    // With an empty About text the menu stays empty, and contextMenuEvent then shows nothing.
    if (!aboutText.isEmpty()) {
        QAction* about = windowMenu_->addAction(aboutText);
        connect(about, &QAction::triggered, this, &CEVexportDlg::showAbout);
    }

    setWindowIcon(windowIcon_);
    startInTray();

    labelHint_->setBackgroundColor(kDialogBackground);
    labelFrom_->setBackgroundColor(kDialogBackground);
    labelTo_->setBackgroundColor(kDialogBackground);

    exportButton_->setFocus();
}

void CEVexportDlg::setExportRunner(ExportRunner runner) {
    runner_ = std::move(runner);
}

void CEVexportDlg::showMessage(const QString& text) {
    prompts_.showMessage(this, QString::fromUtf8(kExportCaption), text);
}

void CEVexportDlg::onCommand(int commandId) {
    if (commandId == kIdExport) {
        onExport();
    } else if (commandId == kIdMinimize) {
        onMinimize();
    } else {
        CTrayDialog::onCommand(commandId);
    }
}

void CEVexportDlg::minimizeToTray() {
    // While an export runs, the minimise is retried every 100 ms until writeExportFile clears
    // running_.
    if (running_ != nullptr) {
        // The window stays while its export runs; the progress dialog belongs to it.
        QTimer::singleShot(kProgressIntervalMs, this, [this] { minimizeToTray(); });
        return;
    }
    CTrayDialog::minimizeToTray();
}

void CEVexportDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CEVexportDlg::reject() {
    if (running_ != nullptr) {
        // Escape or closing during a run does not close the dialog; it sets the same flag the
        // runner polls to stop.
        running_->cancelRequested = true;
        return;
    }
    CTrayDialog::reject();
}

void CEVexportDlg::onMinimize() {
    postMinimize();
}

void CEVexportDlg::onExport() {
    if (running_ != nullptr) {
        return;
    }
    // Both pickers are checked before anything is stored, so startDate_ and endDate_ keep the last
    // accepted range when one text is unreadable.
    for (CDateTimeCtrl* picker : {startPicker_, endPicker_}) {
        if (!picker->date().isValid()) {
            // Exporting some other day than the one meant would look like success.
            showMessage(QString::fromUtf8(kMsgUnreadableDate).arg(picker->text()));
            picker->setFocus(Qt::OtherFocusReason);
            picker->selectAll();
            return;
        }
    }
    startDate_ = startPicker_->date();
    endDate_ = endPicker_->date();
    // The fields are rewritten with the dates as parsed, so a readable text such as 1.3.2024 shows
    // as 01.03.2024, the day that will be exported.
    startPicker_->setDate(startDate_);
    endPicker_->setDate(endDate_);
    // Equal dates pass and export a single day, since the range is inclusive.
    if (startDate_ > endDate_) {
        // An export of a range that ends before it starts would write no events.
        showMessage(QString::fromUtf8(kMsgStartAfterEnd));
        return;
    }
    const std::optional<QString> path = prompts_.askSaveFileName(this, exportSaveRequest());
    // An empty path is treated the same as a cancelled save dialog.
    if (!path || path->isEmpty()) {
        showMessage(QString::fromUtf8(kMsgNoFileName));
        return;
    }
    if (!writeExportFile(*path).written) {
        // The runner has said why; the window stays open for another try.
        return;
    }
    showMessage(QString::fromUtf8(kMsgExported));
    postMinimize();
}

ExportOutcome CEVexportDlg::writeExportFile(const QString& path) {
    // Without a runner, written is false and no message is shown, so onExport returns silently.
    if (!runner_) {
        return ExportOutcome{};
    }
    // QFile::encodeName gives the path in the file system's encoding, as ExportJob::path requires.
    const ExportJob job{QFile::encodeName(path).toStdString(), startDate_, endDate_};
    exporttool::ExportProgress progress;
    std::vector<QString> messages;
    ExportOutcome outcome;

    const BusyCursor busy(Qt::BusyCursor);
    CExportProgressDlg progressDialog(this);
    // Both the cancel button and reject() set cancelRequested on this same progress object.
    connect(&progressDialog, &QProgressDialog::canceled, this,
            [&progress] { progress.cancelRequested = true; });
    // These members point at locals of this call; they are cleared below, after the run has
    // returned and before the locals go away.
    progress_ = &progressDialog;
    running_ = &progress;
    progressDialog.show();

    QTimer ticker;
    // Every 100 ms the label is refreshed from the counters the worker updates.
    connect(&ticker, &QTimer::timeout, &progressDialog, [&] {
        progressDialog.showProgress(progress.rowsRead.load(), progress.writingFile.load());
    });
    ticker.start(kProgressIntervalMs);
    // The export runs beside the event loop, so the window keeps painting and the
    // progress dialog can take the cancel.
    runBesideEventLoop([&] {
        try {
            outcome = runner_(job, progress, messages);
        } catch (const std::exception& error) {
            messages.push_back(QString::fromLocal8Bit(error.what()));
            outcome = ExportOutcome{};
        }
    });
    ticker.stop();
    running_ = nullptr;
    progress_ = nullptr;
    progressDialog.hide();

    // Shown in the order the runner appended them, after the progress dialog is hidden.
    for (const QString& text : messages) {
        showMessage(text);
    }
    return outcome;
}

void CEVexportDlg::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Fills the whole client area with the same colour given to the three labels as their
    // background.
    painter.fillRect(rect(), kDialogBackground);
    CTrayDialog::paintEvent(event);
}

void CEVexportDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Right-click opens the window menu at the cursor, but only when it has entries.
    if (!windowMenu_->isEmpty()) {
        windowMenu_->exec(event->globalPos());
    }
}

}  // namespace ixan
