#pragma once
// The real message boxes (QMessageBox) and save dialog (QFileDialog).

#include "common/qt/prompts.h"

namespace ixan {

class QtPrompts final : public Prompts {
  public:
    // lastFolderKey names the value of the application's settings (QSettings) that keeps
    // the folder of the file chosen last, also for the next run; empty: the folder is
    // remembered for this object's life only.
    explicit QtPrompts(QString lastFolderKey = {});

    // Over a busy cursor each of these shows the arrow while it is open.
    void showMessage(QWidget* owner, const QString& caption, const QString& text) override;
    bool askOkCancel(QWidget* owner, const QString& caption, const QString& text) override;
    // The default suffix follows the filter the operator selects, so that a name typed
    // with the CSV filter selected becomes a .csv file.
    std::optional<QString> askSaveFileName(QWidget* owner, const SaveFileRequest& request) override;

  private:
    QString lastFolder();
    void rememberFolder(const QString& folder);

    const QString lastFolderKey_;
    QString lastFolder_;
};

// The suffix that a name filter such as "Comma Separated Values(*.csv)" stands for
// ("csv"); empty when it names none.
QString suffixOfNameFilter(const QString& filter);

}  // namespace ixan
