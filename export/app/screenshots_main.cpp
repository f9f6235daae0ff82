// ixan-export-shots: draws the export tool's dialogs as a German operator sees them and
// saves them as PNG files, for the documentation. Not part of the installed program.
//
//   ixan-export-shots FOLDER
//
// Writes ixan-export.png (main dialog), ixan-export-about.png, ixan-export-progress.png
// (an export under way), ixan-export-save.png (the save dialog) and
// ixan-export-message.png (a failure naming its reason) into FOLDER.

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "common/qt/qt_prompts.h"
#include "common/qt/qt_translations.h"
#include "export/ui/about_dialog.h"
#include "export/ui/date_picker.h"
#include "export/ui/export_dialog.h"
#include "export/ui/export_progress_dialog.h"
#include "export/ui/export_resources.h"

namespace {

// No notification area, so the main dialog shows at once.
class NoTrayArea final : public ixan::TrayArea {
  public:
    bool isAvailable() const override { return false; }
    bool addIcon(const ixan::TrayIcon&) override { return false; }
    bool deleteIcon() override { return false; }
};

bool shoot(QWidget& window, const QString& file) {
    window.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    const QPixmap image = window.grab();
    const bool saved = image.save(file, "PNG");
    if (!saved) {
        std::fprintf(stderr, "ixan-export-shots: cannot write %s\n", qPrintable(file));
    }
    window.hide();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ixan-export-shots FOLDER\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ixan::kExportCaption));
    // The pictures show the dialogs as the German operator sees them.
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    const auto qtTexts = ixan::installQtTranslations(german);
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    NoTrayArea tray;
    // Nothing is clicked, so the dialog asks nothing.
    ixan::QtPrompts prompts;
    ixan::CEVexportDlg dialog(tray, prompts);
    for (auto* picker : dialog.findChildren<ixan::CDateTimeCtrl*>()) {
        picker->setDate(picker->objectName() == QLatin1String("1002") ? QDate(2024, 3, 1)
                                                                      : QDate(2024, 3, 31));
    }
    ixan::CAboutDlg about;

    bool ok = shoot(dialog, folder.filePath(QStringLiteral("ixan-export.png"))) &&
              shoot(about, folder.filePath(QStringLiteral("ixan-export-about.png")));

    dialog.show();
    ixan::CExportProgressDlg progress(&dialog);
    progress.showProgress(123456, false);
    ok = ok && shoot(progress, folder.filePath(QStringLiteral("ixan-export-progress.png")));

    // A folder of earlier exports to save into.
    QTemporaryDir exports;
    QDir(exports.path()).mkdir(QStringLiteral("Archiv"));
    for (const char* name : {"Ereignisse Januar.xls", "Ereignisse Februar.xls"}) {
        QFile file(QDir(exports.path()).filePath(QString::fromUtf8(name)));
        file.open(QIODevice::WriteOnly);
    }
    QFileDialog save(&dialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setOption(QFileDialog::DontUseNativeDialog);
    const ixan::SaveFileRequest request = ixan::exportSaveRequest();
    save.setNameFilters(request.nameFilters);
    save.setDirectory(exports.path());
    save.selectFile(QStringLiteral("maerz.xls"));
    ok = ok && shoot(save, folder.filePath(QStringLiteral("ixan-export-save.png")));

    QMessageBox message(QMessageBox::NoIcon, QString::fromUtf8(ixan::kExportCaption),
                        QString::fromUtf8("Beim Verbinden zur Datenbank ist ein Fehler "
                                          "aufgetreten.\nDie Datenbank ist von einem anderen "
                                          "Programm gesperrt.\n(cannot open database file "
                                          "/var/lib/ixan/ixan_log.db: database is locked)"),
                        QMessageBox::Ok, &dialog);
    ok = ok && shoot(message, folder.filePath(QStringLiteral("ixan-export-message.png")));
    dialog.hide();
    return ok ? 0 : 1;
}
