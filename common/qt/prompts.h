#pragma once
// The message boxes and the save dialog of the dialog programs, behind one interface so
// that tests can answer them. QtPrompts (qt_prompts.h) is the real one; tests use
// FakePrompts (tests/fake_prompts.h).

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace ixan {

struct SaveFileRequest {
    QStringList nameFilters;  // "Title (*.ext)"
    int selectedFilter = 0;   // index into nameFilters
    QString defaultSuffix;    // appended to a name typed without one
    QString initialName;      // the file name proposed; empty: none
    QString initialFolder;    // empty: the folder of the file chosen last, else the home folder
    bool confirmOverwrite = true;
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // A modal message box owned by owner (may be null): the caption, the text, an OK
    // button, no icon. Returns when the operator has closed it.
    virtual void showMessage(QWidget* owner, const QString& caption, const QString& text) = 0;

    // A modal question with OK (the default) and Cancel (also Escape), no icon; true for OK.
    virtual bool askOkCancel(QWidget* owner, const QString& caption, const QString& text) = 0;

    // A modal save dialog owned by owner. The chosen full path, or nullopt when the
    // operator cancelled or closed it.
    virtual std::optional<QString> askSaveFileName(QWidget* owner,
                                                   const SaveFileRequest& request) = 0;
};

}  // namespace ixan
