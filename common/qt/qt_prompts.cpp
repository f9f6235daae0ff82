/*
 * Implements Prompts with Qt message boxes and a file dialog. Each prompt holds an ArrowWhileBusy
 * for its lifetime, so a busy cursor set around the caller's task gives way to the arrow while the
 * box is open. The save dialog starts in the request's folder, or else in the folder of the last
 * accepted save. lastFolder loads that folder lazily from QSettings under lastFolderKey_, and
 * rememberFolder writes it back after each accepted choice.
 */
#include "common/qt/qt_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <utility>

namespace ixan {
namespace {

// A busy cursor set around a long task would sit over the boxes the task shows: the
// arrow is back while the operator reads one.
class ArrowWhileBusy {
  public:
    // The arrow is pushed only when an override cursor is already set, and busy_ lets the
    // destructor pop exactly what was pushed.
    ArrowWhileBusy() : busy_(QApplication::overrideCursor() != nullptr) {
        if (busy_) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~ArrowWhileBusy() {
        if (busy_) {
            QApplication::restoreOverrideCursor();
        }
    }
    ArrowWhileBusy(const ArrowWhileBusy&) = delete;
    ArrowWhileBusy& operator=(const ArrowWhileBusy&) = delete;

  private:
    const bool busy_;
};

}  // namespace

QString suffixOfNameFilter(const QString& filter) {
    // Captures the extension after the first "(*." in a filter: "Text (*.txt)" gives "txt", while
    // "All (*)" does not match and gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^ ;)*]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QtPrompts::QtPrompts(QString lastFolderKey) : lastFolderKey_(std::move(lastFolderKey)) {}

void QtPrompts::showMessage(QWidget* owner, const QString& caption, const QString& text) {
    const ArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool QtPrompts::askOkCancel(QWidget* owner, const QString& caption, const QString& text) {
    const ArrowWhileBusy arrow;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    owner);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> QtPrompts::askSaveFileName(QWidget* owner, const SaveFileRequest& request) {
    const ArrowWhileBusy arrow;
    QFileDialog dialog(owner);
    dialog.setDirectory(request.initialFolder.isEmpty() ? lastFolder() : request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // DontConfirmOverwrite is the inverse of confirmOverwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setNameFilters(request.nameFilters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // An out-of-range selectedFilter leaves Qt's own choice of filter.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.nameFilters.size()) {
        dialog.selectNameFilter(request.nameFilters.at(request.selectedFilter));
    }
    if (!request.initialName.isEmpty()) {
        dialog.selectFile(request.initialName);
    }
    // Changing the filter changes the suffix added to a bare name to that filter's extension, or
    // back to the request's defaultSuffix when the filter has none.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &request](const QString& filter) {
                         const QString suffix = suffixOfNameFilter(filter);
                         dialog.setDefaultSuffix(suffix.isEmpty() ? request.defaultSuffix : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().front();
    // Only an accepted choice updates the remembered folder.
    rememberFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

QString QtPrompts::lastFolder() {
    // QSettings is read once, on first use and only when a key was given; later calls use the
    // cached value.
    if (lastFolder_.isEmpty() && !lastFolderKey_.isEmpty()) {
        lastFolder_ = QSettings().value(lastFolderKey_).toString();
    }
    // A remembered folder that no longer exists also falls back to the home folder.
    if (lastFolder_.isEmpty() || !QFileInfo(lastFolder_).isDir()) {
        // Not the working folder, which for a program started from a menu says nothing.
        return QDir::homePath();
    }
    return lastFolder_;
}

void QtPrompts::rememberFolder(const QString& folder) {
    lastFolder_ = folder;
    // Without a key, the folder is remembered only for the life of this object.
    if (!lastFolderKey_.isEmpty()) {
        QSettings().setValue(lastFolderKey_, folder);
    }
}

}  // namespace ixan
