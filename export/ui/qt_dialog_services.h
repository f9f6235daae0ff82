#pragma once
// The real message boxes (QMessageBox) and save dialog (QFileDialog).

#include "export/ui/dialog_services.h"

namespace ixan {

class QtDialogServices final : public DialogServices {
  public:
    void showMessage(QWidget* owner, const QString& text) override;
    // The default suffix follows the filter the operator selects, so that a name typed
    // with the CSV filter selected becomes a .csv file. Without an initial folder the
    // dialog starts in the folder of the file chosen last, also in an earlier run (kept
    // in the application's settings under kLastFolderKey), else in the home folder.
    std::optional<QString> askSaveFileName(QWidget* owner, const SaveFileRequest& request) override;

    static constexpr const char* kLastFolderKey = "lastExportFolder";

  private:
    QString lastFolder();
    void rememberFolder(const QString& folder);

    QString m_lastFolder;
};

}  // namespace ixan
