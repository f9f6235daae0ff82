/*
 * The real DialogServices, built on QMessageBox and QFileDialog. Both calls put an arrow over any
 * override cursor for as long as their dialog is open. The save dialog starts in the request's
 * folder, else the folder remembered in m_lastFolder or QSettings, else the home folder. Each
 * accepted choice updates both m_lastFolder and QSettings.
 */
#include "export/ui/qt_dialog_services.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

#include "export/ui/export_resources.h"

namespace ixan {

namespace {

// A busy cursor set around the export would sit over the message boxes the export
// shows: the arrow is back while the operator reads one.
class ArrowWhileBusy {
  public:
    // It pushes a cursor only when an override is already set, so the destructor pops only what
    // this object pushed.
    ArrowWhileBusy() : m_busy(QApplication::overrideCursor() != nullptr) {
        if (m_busy) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~ArrowWhileBusy() {
        if (m_busy) {
            QApplication::restoreOverrideCursor();
        }
    }
    ArrowWhileBusy(const ArrowWhileBusy&) = delete;
    ArrowWhileBusy& operator=(const ArrowWhileBusy&) = delete;

  private:
    const bool m_busy;
};

}  // namespace

QString suffixOfNameFilter(const QString& filter) {
    // "Comma Separated Values(*.csv)" captures "csv", and "(*.xls *.xlsx)" captures "xls". "(*.*)"
    // does not match, because * is excluded, so it gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^ ;)*]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

void QtDialogServices::showMessage(QWidget* owner, const QString& text) {
    const ArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kExportCaption), text, QMessageBox::Ok,
                    owner);
    box.exec();
}

std::optional<QString> QtDialogServices::askSaveFileName(QWidget* owner,
                                                         const SaveFileRequest& request) {
    const ArrowWhileBusy arrow;
    QFileDialog dialog(owner);
    dialog.setDirectory(request.initialFolder.isEmpty() ? lastFolder() : request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The option is the inverse of confirmOverwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setNameFilters(request.nameFilters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // An index outside nameFilters is ignored, leaving the dialog's own first filter.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.nameFilters.size()) {
        dialog.selectNameFilter(request.nameFilters.at(request.selectedFilter));
    }
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &request](const QString& filter) {
                         const QString suffix = suffixOfNameFilter(filter);
                         // A filter without a suffix falls back to the request's default suffix.
                         dialog.setDefaultSuffix(suffix.isEmpty() ? request.defaultSuffix : suffix);
                     });
    // A cancel, or an accept with nothing selected, gives nullopt and leaves the remembered folder
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().front();
    rememberFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

QString QtDialogServices::lastFolder() {
    // The settings are read only while the cache is empty; after that the cached value is used.
    if (m_lastFolder.isEmpty()) {
        m_lastFolder = QSettings().value(QString::fromLatin1(kLastFolderKey)).toString();
    }
    // A remembered folder that no longer exists falls back to home, the same as having none.
    if (m_lastFolder.isEmpty() || !QFileInfo(m_lastFolder).isDir()) {
        // Not the working folder, which for a program started from a menu says nothing.
        return QDir::homePath();
    }
    return m_lastFolder;
}

void QtDialogServices::rememberFolder(const QString& folder) {
    m_lastFolder = folder;
    QSettings().setValue(QString::fromLatin1(kLastFolderKey), folder);
}

}  // namespace ixan
