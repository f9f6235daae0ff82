// The real message boxes and save dialog on the offscreen platform. Each modal window
// is inspected and answered from a timer while the call under test runs it.
#include "common/qt/qt_prompts.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "common/qt/tests/test_printers.h"

namespace ixan {
namespace {

// Runs answer on the modal window that the call under test opens; closes whatever is
// still open after ten seconds so that no test hangs.
template <typename Window>
void whenOpen(QWidget& owner, std::function<void(Window&)> answer) {
    // A zero delay fires only once an event loop runs, and that loop is the modal one the prompt
    // call starts. So the answer is queued first, and it finds the window already open.
    QTimer::singleShot(0, &owner, [answer] {
        // Any other kind of modal window, or none, is recorded as a failure; the watchdog below
        // then closes what is open.
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (window == nullptr) {
            ADD_FAILURE() << "no modal window of the expected kind";
            return;
        }
        answer(*window);
    });
    // The watchdog is bound to owner, so it is dropped with the owner when the test ends and
    // cannot close a window of a later test.
    QTimer::singleShot(10000, &owner, [] {
        if (QWidget* open = QApplication::activeModalWidget()) {
            open->close();
        }
    });
}

TEST(QtPrompts, MessageBoxHasCaptionOkOnlyAndNoIcon) {
    QWidget owner;
    owner.show();
    QtPrompts prompts;
    QString caption;
    QString text;
    // Starts on a value the box should not show, so the icon check fails if the answer never ran.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    whenOpen<QMessageBox>(owner, [&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        parent = box.parentWidget();
        // The click ends the box's modal loop, so showMessage returns and the captured values can
        // be checked.
        box.button(QMessageBox::Ok)->click();
    });
    prompts.showMessage(&owner, QStringLiteral("IXAN-Export"),
                        QStringLiteral("Daten wurden Exportiert."));
    EXPECT_EQ(caption, QStringLiteral("IXAN-Export"));
    EXPECT_EQ(text, QStringLiteral("Daten wurden Exportiert."));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The owner passed in must become the box's parent.
    EXPECT_EQ(parent, &owner);
}

TEST(QtPrompts, QuestionHasOkAndCancelAndEscapeIsCancel) {
    QWidget owner;
    owner.show();
    QtPrompts prompts;
    const struct {
        const char* answer;  // "ok", "cancel", "escape"
        bool expected;
    } cases[] = {{"ok", true}, {"cancel", false}, {"escape", false}};
    for (const auto& c : cases) {
        QMessageBox::Icon icon = QMessageBox::Critical;
        QMessageBox::StandardButtons buttons;
        QString caption;
        // Captures c by reference. This is sound because the answer runs inside askOkCancel in the
        // same iteration.
        whenOpen<QMessageBox>(owner, [&](QMessageBox& box) {
            icon = box.icon();
            buttons = box.standardButtons();
            caption = box.windowTitle();
            const std::string answer = c.answer;
            if (answer == "escape") {
                // Escape must count as Cancel, the same as the Cancel button.
                QTest::keyClick(&box, Qt::Key_Escape);
            } else {
                box.button(answer == "ok" ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            }
        });
        // Blocks in the box's modal loop until the queued answer closes it.
        EXPECT_EQ(prompts.askOkCancel(&owner, QStringLiteral("Abbrechen?"),
                                      QStringLiteral("Wollen Sie wirklich abbrechen?")),
                  c.expected)
            << c.answer;
        EXPECT_EQ(icon, QMessageBox::NoIcon) << c.answer;
        EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel) << c.answer;
        EXPECT_EQ(caption, QStringLiteral("Abbrechen?")) << c.answer;
    }
}

TEST(QtPrompts, BoxesShowTheArrowOverABusyCursor) {
    QWidget owner;
    owner.show();
    QtPrompts prompts;
    for (bool question : {false, true}) {
        // Starts on the busy cursor, so the check fails if the answer never read the cursor.
        Qt::CursorShape during = Qt::WaitCursor;
        whenOpen<QMessageBox>(owner, [&](QMessageBox& box) {
            // overrideCursor is the top of the override stack, so an arrow here means the prompt
            // pushed its own override over the wait cursor.
            during = QApplication::overrideCursor()->shape();
            box.button(QMessageBox::Ok)->click();
        });
        // Pushed after the answer is queued and before the call, so the box opens over a busy
        // cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (question) {
            prompts.askOkCancel(&owner, QStringLiteral("x"), QStringLiteral("y"));
        } else {
            prompts.showMessage(&owner, QStringLiteral("x"), QStringLiteral("y"));
        }
        EXPECT_EQ(during, Qt::ArrowCursor) << "question: " << question;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        // The prompt must have popped only its own arrow and left the caller's wait cursor on top.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "busy again after";
        // Pops the test's own override, so the next iteration and later tests start without one.
        QApplication::restoreOverrideCursor();
    }
}

// Each test gets a fresh temporary folder, a shown owner and a prompts object that remembers
// folders under a key used only by these tests.
class SaveDialogTest : public ::testing::Test {
  protected:
    static constexpr const char* kFolderKey = "lastFolderOfTheTest";

    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // Clears any folder a previous test left under the key, so every test starts as if no file
        // had been chosen before.
        QSettings().remove(QString::fromLatin1(kFolderKey));
        owner_.show();
    }

    std::optional<QString> ask(QtPrompts& prompts, const SaveFileRequest& request,
                               std::function<void(QFileDialog&)> answer) {
        // The answer is queued before the call, because the call returns only after the dialog
        // closes.
        whenOpen<QFileDialog>(owner_, std::move(answer));
        return prompts.askSaveFileName(&owner_, request);
    }

    static SaveFileRequest tablesRequest() {
        SaveFileRequest request;
        request.defaultSuffix = QStringLiteral("xls");
        request.nameFilters = {QStringLiteral("Microsoft Excel-Datei (*.xls)"),
                               QStringLiteral("Comma Separated Values(*.csv)"),
                               QStringLiteral("Microsoft Excel-Arbeitsmappe (*.xlsx)")};
        return request;
    }

    QString inFolder(const char* name) const { return QDir(folder_.path()).filePath(name); }

    QTemporaryDir folder_;
    QWidget owner_;
    QtPrompts remembering_{QString::fromLatin1(kFolderKey)};
};

TEST_F(SaveDialogTest, IsSetUpAsRequested) {
    SaveFileRequest request = tablesRequest();
    // Index 1 into nameFilters, which is the CSV filter.
    request.selectedFilter = 1;
    request.initialName = QStringLiteral("ixansys");
    request.initialFolder = folder_.path();
    // The same setup is checked once when cancelled and once when accepted.
    for (bool accept : {false, true}) {
        QStringList filters;
        QString selected;
        QString suffix;
        QString startedIn;
        bool saveMode = false;
        bool confirmsOverwrite = false;
        const auto path = ask(remembering_, request, [&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            selected = dialog.selectedNameFilter();
            suffix = dialog.defaultSuffix();
            startedIn = dialog.directory().absolutePath();
            saveMode = dialog.acceptMode() == QFileDialog::AcceptSave;
            confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            if (accept) {
                static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept is protected
            } else {
                dialog.reject();
            }
        });
        EXPECT_EQ(filters, request.nameFilters);
        EXPECT_EQ(selected, QStringLiteral("Comma Separated Values(*.csv)"));
        // The suffix stays xls although the CSV filter is preselected. Only a filter the operator
        // selects changes it, as the next test shows.
        EXPECT_EQ(suffix, QStringLiteral("xls"));
        EXPECT_EQ(startedIn, QDir(folder_.path()).absolutePath());
        EXPECT_TRUE(saveMode);
        EXPECT_TRUE(confirmsOverwrite);
        if (accept) {
            ASSERT_TRUE(path.has_value());
            // Accepting the proposed name unchanged gives ixansys in the initial folder, with the
            // request's default suffix xls added.
            EXPECT_EQ(*path, inFolder("ixansys.xls")) << "the proposed name, with the suffix";
        } else {
            EXPECT_FALSE(path.has_value()) << "cancel gives no path";
        }
    }
}

TEST_F(SaveDialogTest, NameWithoutSuffixFollowsTheSelectedFilter) {
    struct Case {
        const char* filter;
        const char* typed;
        const char* expected;
    };
    // A bare name gets the suffix of the chosen filter: ereignisse under CSV becomes
    // ereignisse.csv. A name typed with a suffix keeps it, so liste.txt stays liste.txt.
    const Case cases[] = {
        {"Microsoft Excel-Datei (*.xls)", "ereignisse", "ereignisse.xls"},
        {"Comma Separated Values(*.csv)", "ereignisse", "ereignisse.csv"},
        {"Comma Separated Values(*.csv)", "liste.txt", "liste.txt"},
        {"Microsoft Excel-Arbeitsmappe (*.xlsx)", "gross", "gross.xlsx"},
    };
    for (const Case& c : cases) {
        const auto path = ask(remembering_, tablesRequest(), [&](QFileDialog& dialog) {
            // Moves the dialog to the temporary folder, so the file is not placed in the folder
            // the dialog started in.
            dialog.setDirectory(folder_.path());
            dialog.selectNameFilter(QString::fromUtf8(c.filter));
            // Emitted by hand, as the operator's choice in the dialog would emit it. The expected
            // suffix follows this signal and not only the selection.
            emit dialog.filterSelected(QString::fromUtf8(c.filter));
            dialog.selectFile(QString::fromUtf8(c.typed));
            static_cast<QDialog&>(dialog).accept();
        });
        ASSERT_TRUE(path.has_value()) << c.typed;
        EXPECT_EQ(*path, inFolder(c.expected)) << "filter " << c.filter << ", typed " << c.typed;
    }
}

// Without an initial folder the dialog starts in the folder of the file chosen last,
// also after a restart of the program (a new prompts object) when a settings key is
// given, and in the home folder before any was chosen.
TEST_F(SaveDialogTest, StartsInTheFolderOfTheFileChosenLast) {
    QString startedIn;
    const auto cancel = [&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath();
        dialog.reject();
    };
    // The home folder is expected here, because SetUp cleared the key and no file has been chosen
    // yet.
    ask(remembering_, tablesRequest(), cancel);
    EXPECT_EQ(startedIn, QDir::homePath());

    const QString exports = inFolder("exporte");
    ASSERT_TRUE(QDir().mkpath(exports));
    // Accepting a file in exports makes exports the remembered folder.
    const auto path = ask(remembering_, tablesRequest(), [&](QFileDialog& dialog) {
        dialog.setDirectory(exports);
        dialog.selectFile(QStringLiteral("maerz.xls"));
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(path.has_value());
    // A cancelled dialog must leave the remembered folder unchanged.
    ask(remembering_, tablesRequest(), cancel);
    EXPECT_EQ(startedIn, exports);

    // A new object with the same key stands for a restart and must read the folder back from the
    // settings.
    QtPrompts afterRestart(QString::fromLatin1(kFolderKey));
    ask(afterRestart, tablesRequest(), cancel);
    EXPECT_EQ(startedIn, exports);
    // With an empty key, nothing is read from the settings.
    QtPrompts withoutKey;
    ask(withoutKey, tablesRequest(), cancel);
    EXPECT_EQ(startedIn, QDir::homePath()) << "nothing kept without a settings key";

    // A folder that is gone again: back to the home folder.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    // A remembered folder that no longer exists is not used as the start folder.
    QtPrompts afterRemoval(QString::fromLatin1(kFolderKey));
    ask(afterRemoval, tablesRequest(), cancel);
    EXPECT_EQ(startedIn, QDir::homePath());
}

// Only the first pattern counts. A bare * or a filter with no parenthesised pattern gives an empty
// suffix.
TEST(NameFilterSuffix, TakesTheFirstPattern) {
    struct Case {
        const char* filter;
        const char* suffix;
    };
    const Case cases[] = {
        {"Microsoft Excel-Datei (*.xls)", "xls"},
        {"Comma Separated Values(*.csv)", "csv"},
        {"Microsoft Excel-Arbeitsmappe (*.xlsx)", "xlsx"},
        {"Tabellen (*.xls *.xlsx)", "xls"},
        {"Alle Dateien (*)", ""},
        {"kein Muster", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suffixOfNameFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.suffix))
            << "filter " << c.filter;
    }
}

}  // namespace
}  // namespace ixan
