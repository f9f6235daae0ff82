/*
 * A modal progress dialog with a busy bar, whose label is rebuilt from the row count and the phase
 * on each showProgress call. Once the operator cancels, the label switches to the cancelling text
 * and the cancel button is disabled. Later updates are then dropped so that text stays.
 */
#include "export/ui/export_progress_dialog.h"

#include <QLocale>
#include <QPushButton>

#include "export/ui/export_resources.h"

namespace ixan {

CExportProgressDlg::CExportProgressDlg(QWidget* owner) : QProgressDialog(owner) {
    setWindowTitle(QString::fromUtf8(kExportCaption));
    setWindowModality(Qt::WindowModal);
    // Range 0..0 makes QProgressDialog show a busy indicator instead of a percentage.
    setRange(0, 0);  // the number of events is not known beforehand
    setMinimumDuration(0);
    // The dialog is never closed or reset on its own; the caller hides it when the run ends.
    setAutoClose(false);
    setAutoReset(false);
    setCancelButtonText(QString::fromUtf8(kCancelButtonText));
    setLabelText(progressText(0, false));
    setMinimumWidth(320);
    connect(this, &QProgressDialog::canceled, this, [this] {
        setLabelText(QString::fromUtf8(kMsgCancelling));
        // Disabled so the cancel cannot be clicked a second time while the export winds down.
        if (auto* cancel = findChild<QPushButton*>()) {
            cancel->setEnabled(false);
        }
    });
}

QString CExportProgressDlg::progressText(std::size_t rowsRead, bool writingFile) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString count = german.toString(static_cast<qulonglong>(rowsRead));
    // 1 gives "1 Ereignis gelesen", 12345 gives "12.345 Ereignisse gelesen", and 0 gives "0
    // Ereignisse gelesen".
    const QString read = rowsRead == 1 ? QStringLiteral("1 Ereignis gelesen")
                                       : count + QStringLiteral(" Ereignisse gelesen");
    return (writingFile ? QString::fromUtf8(kMsgWritingFile) : QString::fromUtf8(kMsgExporting)) +
           QLatin1Char('\n') + read;
}

void CExportProgressDlg::showProgress(std::size_t rowsRead, bool writingFile) {
    if (!wasCanceled()) {
        setLabelText(progressText(rowsRead, writingFile));
    }
}

}  // namespace ixan
