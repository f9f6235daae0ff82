/*
 * Tests QtDialogServices by answering the real modal windows it opens. whenOpen is called before
 * the blocking call, so its zero-delay timer fires inside that call's modal loop, finds the active
 * modal widget, lets the test read its state and closes it. SaveDialogTest gives each test a
 * temporary folder, a shown owner widget and a services object, and ask pairs whenOpen with
 * askSaveFileName. The last-folder test relies on QSettings keeping the chosen folder across
 * services objects.
 */
#include "export/ui/qt_dialog_services.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "export/ui/export_resources.h"
#include "export/ui/tests/test_printers.h"

namespace ixan {
namespace {

// Runs answer on the modal window that the call under test opens; closes whatever is
// still open after ten seconds so that no test hangs.
template <typename Window>
void whenOpen(QWidget& owner, std::function<void(Window&)> answer) {
    // Timers bound to owner are dropped if owner is destroyed before they fire, so a leftover
    // timer cannot reach a later test's widgets.
    QTimer::singleShot(0, &owner, [answer] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (window == nullptr) {
            ADD_FAILURE() << "no modal window of the expected kind";
            return;
        }
        answer(*window);
    });
    // This guard stays queued after a normal answer; by then no modal widget is active, so it does
    // nothing.
    QTimer::singleShot(10000, &owner, [] {
        if (QWidget* open = QApplication::activeModalWidget()) {
            open->close();
        }
    });
}

TEST(QtDialogServices, MessageBoxHasCaptionOkOnlyAndNoIcon) {
    QWidget owner;
    owner.show();
    QtDialogServices services;
    QString caption;
    QString text;
    // Critical, not NoIcon, so a box that is never seen cannot pass the NoIcon expectation by its
    // default.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    whenOpen<QMessageBox>(owner, [&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        // Checking the parent shows the box is placed over the owner passed to showMessage.
        parent = box.parentWidget();
        // Clicking Ok ends the box's own loop so that showMessage returns and the expectations
        // run.
        box.button(QMessageBox::Ok)->click();
    });
    services.showMessage(&owner, QStringLiteral("Daten wurden Exportiert."));
    EXPECT_EQ(caption, QStringLiteral("IXAN-Export"));
    EXPECT_EQ(text, QStringLiteral("Daten wurden Exportiert."));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(parent, &owner);
}

TEST(QtDialogServices, MessageShowsTheArrowOverABusyCursor) {
    QWidget owner;
    owner.show();
    QtDialogServices services;
    // Starts as the busy shape, so only an arrow actually seen while the box is open passes.
    Qt::CursorShape during = Qt::WaitCursor;
    whenOpen<QMessageBox>(owner, [&](QMessageBox& box) {
        during = QApplication::overrideCursor()->shape();
        box.button(QMessageBox::Ok)->click();
    });
    // The busy cursor is pushed before the call, as a long export would leave it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    services.showMessage(&owner, QStringLiteral("x"));
    EXPECT_EQ(during, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "busy again after";
    // Pops the override pushed above so that later tests do not start under a busy cursor.
    QApplication::restoreOverrideCursor();
}

class SaveDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        owner.show();
    }

    std::optional<QString> ask(std::function<void(QFileDialog&)> answer) {
        whenOpen<QFileDialog>(owner, std::move(answer));
        return services.askSaveFileName(&owner, exportSaveRequest());
    }

    QString inFolder(const char* name) const { return QDir(folder.path()).filePath(name); }

    QTemporaryDir folder;
    QWidget owner;
    QtDialogServices services;
};

TEST_F(SaveDialogTest, OffersTheThreeFileTypesWithExcelSelected) {
    QStringList filters;
    QString selected;
    bool saveMode = false;
    bool confirmsOverwrite = false;
    const auto path = ask([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        selected = dialog.selectedNameFilter();
        saveMode = dialog.acceptMode() == QFileDialog::AcceptSave;
        confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        // Reject is the Cancel button: the call must then return an empty optional.
        dialog.reject();
    });
    EXPECT_FALSE(path.has_value()) << "cancel gives no path";
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Microsoft Excel-Datei (*.xls)"),
                                    QStringLiteral("Comma Separated Values(*.csv)"),
                                    QStringLiteral("Microsoft Excel-Arbeitsmappe (*.xlsx)")}));
    EXPECT_EQ(selected, QStringLiteral("Microsoft Excel-Datei (*.xls)"));
    EXPECT_TRUE(saveMode);
    EXPECT_TRUE(confirmsOverwrite);
}

// Third case: a name that already has a suffix, even one not in the filter, is kept as typed.
TEST_F(SaveDialogTest, NameWithoutSuffixFollowsTheSelectedFilter) {
    struct Case {
        const char* filter;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"Microsoft Excel-Datei (*.xls)", "ereignisse", "ereignisse.xls"},
        {"Comma Separated Values(*.csv)", "ereignisse", "ereignisse.csv"},
        {"Comma Separated Values(*.csv)", "liste.txt", "liste.txt"},
        {"Microsoft Excel-Arbeitsmappe (*.xlsx)", "gross", "gross.xlsx"},
    };
    for (const Case& c : cases) {
        const auto path = ask([&](QFileDialog& dialog) {
            dialog.setDirectory(folder.path());
            dialog.selectNameFilter(QString::fromUtf8(c.filter));
            // Emitted by hand as well, as a user's pick of a filter would emit it.
            emit dialog.filterSelected(QString::fromUtf8(c.filter));
            dialog.selectFile(QString::fromUtf8(c.typed));
            // Accepting with a typed name returns the full path in the chosen folder, compared via
            // inFolder.
            static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept is protected
        });
        ASSERT_TRUE(path.has_value()) << c.typed;
        EXPECT_EQ(*path, inFolder(c.expected)) << "filter " << c.filter << ", typed " << c.typed;
    }
}

// The dialog starts in the folder of the file chosen last, also after a restart of the
// program (a new services object), and in the home folder before any was chosen.
TEST_F(SaveDialogTest, StartsInTheFolderOfTheLastExport) {
    // The stored folder is removed first, so the first dialog shows the home folder whatever
    // earlier tests saved.
    QSettings().remove(QString::fromLatin1(QtDialogServices::kLastFolderKey));
    QString startedIn;
    const auto cancel = [&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath();
        dialog.reject();
    };
    // The same cancel lambda records the start folder on every open, and each later check reads it
    // afresh.
    ask(cancel);
    EXPECT_EQ(startedIn, QDir::homePath());

    const QString exports = inFolder("exporte");
    ASSERT_TRUE(QDir().mkpath(exports));
    const auto path = ask([&](QFileDialog& dialog) {
        dialog.setDirectory(exports);
        dialog.selectFile(QStringLiteral("maerz.xls"));
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(path.has_value());
    ask(cancel);
    EXPECT_EQ(startedIn, exports);

    // A fresh services object has only the stored setting to go by, like a program started again.
    QtDialogServices afterRestart;
    whenOpen<QFileDialog>(owner, cancel);
    afterRestart.askSaveFileName(&owner, exportSaveRequest());
    EXPECT_EQ(startedIn, exports);

    // A folder that is gone again: back to the home folder.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    // The stored folder no longer exists, so the dialog must fall back to the home folder.
    QtDialogServices afterRemoval;
    whenOpen<QFileDialog>(owner, cancel);
    afterRemoval.askSaveFileName(&owner, exportSaveRequest());
    EXPECT_EQ(startedIn, QDir::homePath());
}

}  // namespace
}  // namespace ixan
