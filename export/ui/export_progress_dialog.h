#pragma once
// The progress dialog of a running export: how many events have been read, a busy bar,
// and "Abbrechen", which asks the export to stop.

#include <QProgressDialog>
#include <cstddef>

namespace ixan {

class CExportProgressDlg : public QProgressDialog {
    Q_OBJECT
  public:
    // Modal to owner, captioned "IXAN-Export".
    explicit CExportProgressDlg(QWidget* owner);

    // Shows the count ("12.345 Ereignisse gelesen"), and whether the file itself is
    // being written.
    void showProgress(std::size_t rowsRead, bool writingFile);

    // The label's text for a count, in German number format.
    static QString progressText(std::size_t rowsRead, bool writingFile);
};

}  // namespace ixan
