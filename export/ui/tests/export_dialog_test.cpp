/*
 * Drives CEVexportDlg through a fake notification area and fake prompts, covering start-up as a
 * tray icon, template texts, ids and dialog-unit geometry, focus order, keyboard handling, the
 * date pickers, the About box and the export flow. The fixture installs an export runner that
 * notes each call and can be scripted to write, fail, throw or loop until cancelled. Controls are
 * found by their numeric id used as object name. The dialog queues its return to the tray after a
 * successful export, so tests run settle() before checking visibility.
 */
#include "export/ui/export_dialog.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/qt/dialog_units.h"
#include "common/qt/tests/fake_prompts.h"
#include "common/qt/tests/test_printers.h"
#include "export/ui/about_dialog.h"
#include "export/ui/color_static.h"
#include "export/ui/date_picker.h"
#include "export/ui/export_progress_dialog.h"
#include "export/ui/export_resources.h"
#include "export/ui/tests/fake_tray_area.h"

namespace ixan {
namespace {

using testing::FakePrompts;
using testing::FakeTrayArea;
using Calls = std::vector<std::string>;
using Texts = std::vector<QString>;

// Used as the runner's scripted message, to check that it reaches the user word for word.
const QString kConnectFailure =
    QStringLiteral("Beim Verbinden zur Datenbank ist ein Fehler aufgetreten.");

template <typename T = QWidget>
T* control(QWidget& dialog, int id) {
    // The id is matched as the decimal object name, for example 1004 as "1004"; only direct
    // children are searched, and the result is null when no such child exists or it is not a T.
    return dialog.findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The control that holds the focus, or one of its ancestors that carries an id.
int focusedId() {
    // Walking up the parents lets a focused inner part of a date picker report the picker's id;
    // with no focus widget or no id anywhere up the chain the result is 0.
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        const QVariant id = widget->property(kCtrlIdProperty);
        if (id.isValid()) {
            return id.toInt();
        }
    }
    return 0;
}

// One record per runner call; busyCursor and offTheGuiThread hold what the runner saw from inside,
// which the GUI thread cannot observe afterwards.
struct RunnerCall {
    std::string path;
    QDate from;
    QDate to;
    bool busyCursor;
    bool offTheGuiThread;
};

class ExportDialogTest : public ::testing::Test {
  protected:
    // tray_ and prompts_ are declared before dialog_, so they exist when the dialog takes them
    // and, since dialog_ is declared last, outlive it on destruction.
    ExportDialogTest() : dialog_(tray_, prompts_) {
        // Runs on the dialog's worker thread; the test reads what it noted once the
        // Export click has returned.
        dialog_.setExportRunner([this](const ExportJob& job, exporttool::ExportProgress& progress,
                                       std::vector<QString>& messages) {
            const QCursor* cursor = QApplication::overrideCursor();
            // runs_ is written from the worker thread; tests only read it after the Export click
            // has returned.
            runs_.push_back(RunnerCall{job.path, job.from, job.to,
                                       cursor != nullptr && cursor->shape() == Qt::BusyCursor,
                                       QThread::currentThread() != qApp->thread()});
            if (runnerWaitsForCancel_) {
                // Counts rows up from 1 every millisecond so the progress label has a growing
                // number to show, until the dialog's cancel sets the flag.
                for (std::size_t n = 1; !progress.cancelled(); ++n) {
                    progress.rowsRead = n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                messages.push_back(QStringLiteral("abgebrochen"));
                // An outcome of false means nothing was written, so the dialog must not report
                // success.
                return ExportOutcome{false};
            }
            // The scripted messages are added before the throw check, so a throwing runner has
            // already handed them over.
            messages.insert(messages.end(), runnerMessages_.begin(), runnerMessages_.end());
            if (runnerThrows_) {
                throw std::runtime_error("Datenträger voll");
            }
            return ExportOutcome{runnerWrites_};
        });
    }

    ~ExportDialogTest() override {
        // The destructor body runs before the members are destroyed, so the dialog still exists
        // here; each leftover override level is reported and popped so the next test starts
        // without a busy cursor.
        while (QApplication::overrideCursor() != nullptr) {
            ADD_FAILURE() << "busy cursor left behind";
            QApplication::restoreOverrideCursor();
        }
    }

    // show() alone keeps the window hidden while the icon is up; the double click on the icon is
    // what opens it, and the recorded tray calls are cleared so a test sees only the calls that
    // follow.
    void openFromTray() {
        dialog_.show();
        tray_.click(TrayClick::DoubleClick);
        ASSERT_TRUE(dialog_.isVisible());
        tray_.calls.clear();
    }

    void setRange(QDate from, QDate to) {
        control<CDateTimeCtrl>(dialog_, kIdStartDate)->setDate(from);
        control<CDateTimeCtrl>(dialog_, kIdEndDate)->setDate(to);
    }

    // Runs what the dialog has queued for itself (the posted minimise command).
    static void settle() {
        // Several passes let a queued event that posts further events also run.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    FakeTrayArea tray_;
    FakePrompts prompts_;
    std::vector<RunnerCall> runs_;
    std::vector<QString> runnerMessages_;
    bool runnerWrites_ = true;
    bool runnerThrows_ = false;
    bool runnerWaitsForCancel_ = false;
    CEVexportDlg dialog_;
};

// Building the dialog adds exactly one icon, and that icon has a picture.
TEST_F(ExportDialogTest, StartsAsANotificationIconOnly) {
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
    ASSERT_EQ(tray_.added.size(), 1u);
    EXPECT_FALSE(tray_.added.front().icon.isNull());
    dialog_.show();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_FALSE(dialog_.windowIcon().isNull());
}

// Without a notification area the window shows at once, and Minimieren minimises it to
// the taskbar.
TEST(ExportDialogNoTray, ShowsAtOnceAndMinimisesNormally) {
    FakeTrayArea tray;
    // With available false the fake also fails addIcon, since it returns available && addSucceeds.
    tray.available = false;
    FakePrompts prompts;
    CEVexportDlg dialog(tray, prompts);
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.iconShown());
    // settle() is a fixture member and not reachable from a plain TEST, so the same three passes
    // are spelled out.
    control<QPushButton>(dialog, kIdMinimize)->click();
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    // Without a tray the window is minimised to the taskbar and stays visible, instead of being
    // hidden.
    EXPECT_TRUE(dialog.isMinimized());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ExportDialogTest, TemplateTextsAndIds) {
    EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("IXAN 400 - Export Ereignis Protokoll 1.0"));
    struct Case {
        int id;
        const char* className;
        const char* text;
    };
    // The class names carry the ixan:: namespace because metaObject reports the qualified name;
    // the pickers carry no text, and the loop only compares text for buttons and labels.
    const Case cases[] = {
        {1, "QPushButton", "&Export"},
        {1004, "QPushButton", "&Minimieren"},
        {1001, "QLabel", ""},
        {1005, "ixan::CColorStatic",
         "Zum Export der Daten wählen Sie bitte den gewünschten Zeitraum."},
        {1002, "ixan::CDateTimeCtrl", nullptr},
        {1003, "ixan::CDateTimeCtrl", nullptr},
        {1006, "ixan::CColorStatic", "Von:"},
        {1007, "ixan::CColorStatic", "Bis:"},
    };
    for (const Case& c : cases) {
        QWidget* widget = control(dialog_, c.id);
        ASSERT_NE(widget, nullptr) << "control " << c.id;
        // The id property must agree with the object name that control() searched by.
        EXPECT_EQ(widget->property(kCtrlIdProperty).toInt(), c.id);
        EXPECT_STREQ(widget->metaObject()->className(), c.className) << "control " << c.id;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text)) << "control " << c.id;
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << "control " << c.id;
        }
    }
}

TEST_F(ExportDialogTest, ControlsSitAtTheirDialogUnitPlaces) {
    EXPECT_EQ(dialog_.font().pointSize(), 8);
    // Dialog units depend on the font, so the 8-point font is checked first; the 250 by 124
    // template is then mapped to pixels with the same units.
    const DialogBaseUnits units = dialogBaseUnits(dialog_.font());
    EXPECT_EQ(dialog_.size(), mapDialogRect(QRect(0, 0, 250, 124), units).size());
    struct Case {
        int id;
        QRect dialogUnits;
    };
    const Case cases[] = {
        {1, QRect(188, 102, 50, 16)},    {1004, QRect(11, 102, 50, 16)},
        {1005, QRect(13, 41, 215, 8)},   {1002, QRect(12, 72, 100, 15)},
        {1003, QRect(138, 72, 100, 15)}, {1006, QRect(13, 61, 14, 8)},
        {1007, QRect(138, 60, 11, 8)},
    };
    for (const Case& c : cases) {
        // Every control's pixel geometry must equal its template rectangle mapped through the
        // dialog's units.
        EXPECT_EQ(control(dialog_, c.id)->geometry(), mapDialogRect(c.dialogUnits, units))
            << "control " << c.id;
    }
    // The picture control takes the size of its bitmap.
    QLabel* logo = control<QLabel>(dialog_, 1001);
    // Only the logo's top-left corner comes from the template; its size is the bitmap's 148 by 31
    // pixels and not the mapped 99 by 19 units.
    EXPECT_EQ(logo->pos(), mapDialogRect(QRect(140, 8, 99, 19), units).topLeft());
    EXPECT_EQ(logo->size(), QSize(148, 31));
    EXPECT_EQ(logo->pixmap().size(), QSize(148, 31));
}

TEST_F(ExportDialogTest, FocusStartsOnExportAndTabsInTemplateOrder) {
    openFromTray();
    dialog_.activateWindow();
    // Key clicks only move focus inside an active window, so the test waits up to five seconds for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog_, 5000));
    // Tab also walks the day, month and year of a date picker: repeats collapse.
    std::vector<int> order{focusedId()};
    // Up to twelve Tab presses are allowed, stopping once five distinct ids are collected; the
    // fifth being 1 again shows that focus wraps back to Export.
    for (int i = 0; i < 12 && order.size() < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (focusedId() != order.back()) {
            order.push_back(focusedId());
        }
    }
    EXPECT_EQ(order, (std::vector<int>{1, 1004, 1002, 1003, 1}));
}

TEST_F(ExportDialogTest, ExportIsTheDefaultButton) {
    EXPECT_TRUE(control<QPushButton>(dialog_, kIdExport)->isDefault());
    EXPECT_FALSE(control<QPushButton>(dialog_, kIdMinimize)->isDefault());
}

TEST_F(ExportDialogTest, EnterInADatePickerStartsAnExport) {
    openFromTray();
    // An empty answer stands for the user cancelling the save prompt.
    prompts_.saveAnswers.push_back(std::nullopt);
    // Return inside a picker reaches the default Export button, which asks for a file and, with
    // none given, shows the no-file-name message.
    QTest::keyClick(control(dialog_, kIdStartDate), Qt::Key_Return);
    EXPECT_EQ(prompts_.saveRequests.size(), 1u);
    EXPECT_EQ(prompts_.messages(), (Texts{QString::fromUtf8(kMsgNoFileName)}));
    EXPECT_TRUE(dialog_.isVisible()) << "command 1 never ends the dialog";
}

TEST_F(ExportDialogTest, EscapeEndsTheDialog) {
    openFromTray();
    QSignalSpy rejected(&dialog_, &QDialog::rejected);
    QTest::keyClick(&dialog_, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(dialog_.isVisible());
}

TEST_F(ExportDialogTest, CloseEndsTheDialog) {
    openFromTray();
    QSignalSpy rejected(&dialog_, &QDialog::rejected);
    dialog_.close();
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(ExportDialogTest, TrayMenuHoldsBeendenWhichEndsTheDialog) {
    // The tray menu exists before any click; the context-menu click is what marks its single entry
    // as default.
    QMenu* popup = dialog_.trayPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions().front()->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(popup->title(), QStringLiteral("TrayMenu"));
    tray_.click(TrayClick::ContextMenu);
    EXPECT_EQ(popup->defaultAction(), popup->actions().front()) << "shown in bold";
    QSignalSpy rejected(&dialog_, &QDialog::rejected);
    popup->actions().front()->trigger();
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(ExportDialogTest, BackgroundAndLabelsInTheDialogColour) {
    const QColor lilac(235, 233, 237);
    // The three points were chosen where no control lies, so they must show the dialog's own
    // background.
    const QImage image = dialog_.grab().toImage();
    // Corners and the gap between the hint and the pickers hold no control.
    for (const QPoint point : {QPoint(2, 2), QPoint(image.width() - 3, image.height() - 3),
                               QPoint(image.width() / 2, image.height() / 2 - 10)}) {
        EXPECT_EQ(QColor(image.pixel(point)), lilac) << "at " << point.x() << "," << point.y();
    }
    for (const int id : {kIdLabelHint, kIdLabelFrom, kIdLabelTo}) {
        auto* label = control<CColorStatic>(dialog_, id);
        EXPECT_EQ(label->backgroundColor(), lilac) << "label " << id;
        EXPECT_EQ(label->textColor(), QColor(Qt::black)) << "label " << id;
        const QImage labelImage = label->grab().toImage();
        // The label's top-right pixel lies past its text, so this checks that the label fills its
        // whole area with the background, not only behind the glyphs.
        EXPECT_EQ(QColor(labelImage.pixel(labelImage.width() - 1, 0)), lilac) << "label " << id;
    }
}

TEST_F(ExportDialogTest, DatePickersStartOnTodayWithACalendar) {
    for (const int id : {kIdStartDate, kIdEndDate}) {
        auto* picker = control<CDateTimeCtrl>(dialog_, id);
        // Both pickers start on today's date, displayed as dd.MM.yyyy.
        EXPECT_EQ(picker->date(), QDate::currentDate()) << "picker " << id;
        EXPECT_EQ(picker->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")))
            << "picker " << id;
    }
    openFromTray();
    auto* picker = control<CDateTimeCtrl>(dialog_, kIdEndDate);
    picker->setDate(QDate(2024, 3, 1));
    // The calendar popup opens on the picker's current date.
    picker->showCalendar();
    ASSERT_NE(picker->calendar(), nullptr);
    EXPECT_TRUE(picker->calendar()->isVisible());
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2024, 3, 1));
    // Right-aligned below the field (give or take the platform's frame of a few pixels).
    const QPoint fieldCorner = picker->mapToGlobal(QPoint(picker->width(), picker->height()));
    const QRect popup = picker->calendar()->frameGeometry();
    // QRect::right() is the last pixel column, one less than the edge, hence the +1; three pixels
    // of slack allow for the window frame.
    EXPECT_LE(std::abs(popup.right() + 1 - fieldCorner.x()), 3) << popup.right();
    EXPECT_LE(std::abs(popup.top() - fieldCorner.y()), 3) << popup.top();
    // Emitting clicked stands for a mouse choice in the calendar; the picker takes the date, shows
    // it and closes the popup.
    emit picker->calendar()->clicked(QDate(2024, 3, 15));
    EXPECT_EQ(picker->date(), QDate(2024, 3, 15));
    EXPECT_EQ(picker->text(), QStringLiteral("15.03.2024"));
    EXPECT_FALSE(picker->calendar()->isVisible());
}

// Dates typed the German way into the real pickers, key by key, reach the export as
// the days meant; a date the picker cannot read stops the export with a message.
TEST_F(ExportDialogTest, TypedGermanDatesLandOnTheDayMeant) {
    openFromTray();
    // Entries typed without a year are expected to land in the current year.
    const int year = QDate::currentDate().year();
    const struct {
        const char* from;
        const char* to;
        QDate expectedFrom;  // invalid: refused
        QDate expectedTo;
    } cases[] = {
        {"01.03.2024", "31.03.2024", QDate(2024, 3, 1), QDate(2024, 3, 31)},
        {"1.3.2024", "31.3.2024", QDate(2024, 3, 1), QDate(2024, 3, 31)},
        {"01.03.24", "15.03.24", QDate(2024, 3, 1), QDate(2024, 3, 15)},
        {"01032024", "310324", QDate(2024, 3, 1), QDate(2024, 3, 31)},
        {"1.3.", "2.3", QDate(year, 3, 1), QDate(year, 3, 2)},
        {"2024-03-01", "2024-03-02", QDate(2024, 3, 1), QDate(2024, 3, 2)},
        {"31.02.2024", "01.03.2024", QDate(), QDate()},
        {"01.03.2024", "1032024", QDate(), QDate()},
        {"01.03.2024", "01.3.20244", QDate(), QDate()},
    };
    for (const auto& c : cases) {
        runs_.clear();
        prompts_.seen.clear();
        // One save answer per case; the list is reset so a refused case does not leave an answer
        // for the next.
        prompts_.saveAnswers = {QStringLiteral("/tmp/maerz.csv")};
        for (const auto& [id, typed] : {std::pair{kIdStartDate, c.from}, {kIdEndDate, c.to}}) {
            auto* picker = control<CDateTimeCtrl>(dialog_, id);
            picker->setFocus(Qt::TabFocusReason);  // as by Tab: the old text is selected
            // Selecting all makes the typed text replace the old date instead of being inserted
            // into it.
            picker->selectAll();
            QTest::keyClicks(picker, QString::fromUtf8(typed));
        }
        // Return in the end picker triggers the default Export button, which reads both pickers.
        QTest::keyClick(control(dialog_, kIdEndDate), Qt::Key_Return);
        const std::string label = std::string(c.from) + " to " + c.to;
        // An invalid expected start date marks a case the picker must refuse: no run, and exactly
        // one message naming the date.
        if (!c.expectedFrom.isValid()) {
            EXPECT_TRUE(runs_.empty()) << label << ": nothing is exported";
            ASSERT_EQ(prompts_.messages().size(), 1u) << label;
            EXPECT_TRUE(prompts_.messages().front().startsWith(QStringLiteral("Das Datum \"")))
                << label << ": " << prompts_.messages().front().toStdString();
            continue;
        }
        ASSERT_EQ(runs_.size(), 1u) << label;
        EXPECT_EQ(runs_[0].from, c.expectedFrom) << label;
        EXPECT_EQ(runs_[0].to, c.expectedTo) << label;
        // Shown the way they were read.
        EXPECT_EQ(control<CDateTimeCtrl>(dialog_, kIdStartDate)->text(),
                  c.expectedFrom.toString(QStringLiteral("dd.MM.yyyy")))
            << label;
        // A successful export queues the dialog's return to the tray; settling and reopening gives
        // the next case a visible dialog again.
        settle();
        openFromTray();
    }
}

// Keys that are no part of a date are not taken; the arrows step the day.
TEST_F(ExportDialogTest, PickersTakeOnlyDateCharactersAndStepWithTheArrows) {
    openFromTray();
    auto* picker = control<CDateTimeCtrl>(dialog_, kIdStartDate);
    picker->setFocus(Qt::TabFocusReason);
    picker->selectAll();
    // The typed keys 0 x 1 . 0 a 3 . 2 0 2 4 lose x and a, leaving 01.03.2024.
    QTest::keyClicks(picker, QStringLiteral("0x1.0a3.2024"));
    EXPECT_EQ(picker->text(), QStringLiteral("01.03.2024"));
    // Up moves 1 March to 2 March; two Downs then go back past 1 March into 29 February, since
    // 2024 is a leap year.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(picker->date(), QDate(2024, 3, 2));
    QTest::keyClick(picker, Qt::Key_Down);
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(picker->date(), QDate(2024, 2, 29));
}

TEST_F(ExportDialogTest, AboutEntryOpensTheAboutBox) {
    QMenu* menu = dialog_.windowMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("&Info über EV-export..."));

    openFromTray();
    QString title;
    QString text;
    QString okText;
    bool okIsDefault = false;
    // The About box is modal and trigger() blocks in it, so this zero-delay timer fires inside the
    // box's own event loop, reads it and closes it through OK.
    QTimer::singleShot(0, &dialog_, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about == nullptr) {
            ADD_FAILURE() << "no About box open";
            return;
        }
        title = about->windowTitle();
        if (auto* label = about->findChild<QLabel*>()) {
            text = label->text();
        }
        auto* ok = about->findChild<QPushButton*>(QStringLiteral("1"));
        if (ok != nullptr) {
            okText = ok->text();
            okIsDefault = ok->isDefault();
            ok->click();
        }
    });
    // After ten seconds any modal window still open is closed, so a box that never answers cannot
    // hang the test.
    QTimer::singleShot(10000, &dialog_, [] {
        if (QWidget* open = QApplication::activeModalWidget()) {
            open->close();
        }
    });
    // Returns only once the About box has been closed.
    menu->actions().front()->trigger();
    EXPECT_EQ(title, QStringLiteral("Info überIXAN-Export"));
    EXPECT_EQ(text, QStringLiteral("IXAN-Export"));
    EXPECT_EQ(okText, QStringLiteral("OK"));
    EXPECT_TRUE(okIsDefault);
    EXPECT_TRUE(dialog_.isVisible());
}

TEST(ExportResources, IconAndLogoLoad) {
    const QIcon icon = exportIcon();
    ASSERT_FALSE(icon.isNull());
    // The icon must offer exactly these three sizes, in this order.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
    const QPixmap logo = exportLogo();
    EXPECT_EQ(logo.size(), QSize(148, 31));
    EXPECT_FALSE(logo.hasAlphaChannel()) << "a 24-bit picture";
}

TEST(AboutDialog, TemplateSizeAndOkPlace) {
    CAboutDlg about;
    const DialogBaseUnits units = dialogBaseUnits(about.font());
    // The About box is 235 by 55 dialog units with OK at 178,7, mapped with the box's own font.
    EXPECT_EQ(about.size(), mapDialogRect(QRect(0, 0, 235, 55), units).size());
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->geometry(), mapDialogRect(QRect(178, 7, 50, 16), units));
    QSignalSpy accepted(&about, &QDialog::accepted);
    ok->click();
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(ExportDialogTest, WrittenExportReportsSuccessAndReturnsToTheTray) {
    openFromTray();
    setRange(QDate(2007, 3, 5), QDate(2007, 3, 9));
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/ereignisse.xls"));
    // The click returns only after the export has finished, so runs_ and the prompts are complete
    // here.
    control<QPushButton>(dialog_, kIdExport)->click();

    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].path, "/tmp/ereignisse.xls");
    EXPECT_EQ(runs_[0].from, QDate(2007, 3, 5));
    EXPECT_EQ(runs_[0].to, QDate(2007, 3, 9));
    // The busy cursor is set while the runner works and is gone once the click returns.
    EXPECT_TRUE(runs_[0].busyCursor);
    EXPECT_TRUE(runs_[0].offTheGuiThread);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialog_.startDate(), QDate(2007, 3, 5));
    EXPECT_EQ(dialog_.endDate(), QDate(2007, 3, 9));
    EXPECT_EQ(prompts_.messages(), (Texts{QStringLiteral("Daten wurden Exportiert.")}));
    EXPECT_EQ(prompts_.seen.back().owner, &dialog_);
    EXPECT_EQ(prompts_.seen.back().caption, QStringLiteral("IXAN-Export"));

    // The dialog stays visible until the queued minimise runs; afterwards the single add is the
    // icon coming back, with no delete on the way to the tray.
    EXPECT_TRUE(dialog_.isVisible()) << "the minimise command is only queued";
    settle();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.iconShown());
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
}

TEST_F(ExportDialogTest, SaveDialogOffersExcelCsvAndXlsx) {
    openFromTray();
    prompts_.saveAnswers.push_back(std::nullopt);
    control<QPushButton>(dialog_, kIdExport)->click();
    ASSERT_EQ(prompts_.saveRequests.size(), 1u);
    const SaveFileRequest& request = prompts_.saveRequests.front();
    // The first filter's suffix, xls, is the default, the first filter is preselected, and an
    // existing file needs confirmation.
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("xls"));
    EXPECT_EQ(request.nameFilters,
              (QStringList{QStringLiteral("Microsoft Excel-Datei (*.xls)"),
                           QStringLiteral("Comma Separated Values(*.csv)"),
                           QStringLiteral("Microsoft Excel-Arbeitsmappe (*.xlsx)")}));
    EXPECT_EQ(request.selectedFilter, 0);
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(prompts_.seen.front().kind, "save");
    EXPECT_EQ(prompts_.seen.front().owner, &dialog_);
}

TEST_F(ExportDialogTest, CancelledSaveAsksForAFileNameAndStaysOpen) {
    openFromTray();
    prompts_.saveAnswers.push_back(std::nullopt);
    control<QPushButton>(dialog_, kIdExport)->click();
    settle();
    // A cancelled save starts no run, shows one message, and makes no tray call.
    EXPECT_TRUE(runs_.empty());
    EXPECT_EQ(prompts_.messages(),
              (Texts{QStringLiteral("Zum exportieren muss ein Dateiname angegeben werden.")}));
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(tray_.calls.empty());
}

TEST_F(ExportDialogTest, StartAfterEndWarnsAndStops) {
    openFromTray();
    setRange(QDate(2007, 3, 9), QDate(2007, 3, 5));
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/ereignisse.xls"));
    control<QPushButton>(dialog_, kIdExport)->click();
    settle();
    EXPECT_EQ(prompts_.messages(),
              (Texts{QStringLiteral("Das Startdatum darf nicht nach dem Enddatum liegen.")}));
    // The date order is checked before any file is asked for.
    EXPECT_TRUE(prompts_.saveRequests.empty()) << "no file is asked for";
    EXPECT_TRUE(runs_.empty());
    EXPECT_TRUE(dialog_.isVisible());
}

TEST_F(ExportDialogTest, SameDayInBothPickersExportsThatDay) {
    openFromTray();
    setRange(QDate(2007, 1, 2), QDate(2007, 1, 2));
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/tag.csv"));
    control<QPushButton>(dialog_, kIdExport)->click();
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].from, QDate(2007, 1, 2));
    EXPECT_EQ(runs_[0].to, QDate(2007, 1, 2));
    EXPECT_EQ(runs_[0].path, "/tmp/tag.csv");
}

TEST_F(ExportDialogTest, FailedExportShowsOnlyTheRunnersMessageAndStaysOpen) {
    openFromTray();
    runnerWrites_ = false;
    runnerMessages_ = {kConnectFailure};
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/ereignisse.xls"));
    control<QPushButton>(dialog_, kIdExport)->click();
    settle();
    EXPECT_EQ(runs_.size(), 1u);
    // A runner that writes nothing shows only its own messages and no success message.
    EXPECT_EQ(prompts_.messages(), (Texts{kConnectFailure}));
    EXPECT_EQ(prompts_.seen.back().owner, &dialog_);
    EXPECT_EQ(prompts_.seen.back().caption, QStringLiteral("IXAN-Export"));
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(tray_.calls.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExportDialogTest, RunnerExceptionIsShownAndCountsAsNotWritten) {
    openFromTray();
    runnerThrows_ = true;
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/ereignisse.csv"));
    control<QPushButton>(dialog_, kIdExport)->click();
    settle();
    // The exception's what() text is shown as the only message.
    EXPECT_EQ(prompts_.messages(), (Texts{QStringLiteral("Datenträger voll")}));
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExportDialogTest, SecondExportAfterAFailureRunsAgain) {
    openFromTray();
    runnerWrites_ = false;
    // Two save answers, one for each click; the first run writes nothing and has no scripted
    // message, so only the second run's success message appears.
    prompts_.saveAnswers = {QStringLiteral("/tmp/a.xls"), QStringLiteral("/tmp/b.xls")};
    control<QPushButton>(dialog_, kIdExport)->click();
    runnerWrites_ = true;
    control<QPushButton>(dialog_, kIdExport)->click();
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(runs_[1].path, "/tmp/b.xls");
    EXPECT_EQ(prompts_.messages(), (Texts{QStringLiteral("Daten wurden Exportiert.")}));
}

TEST_F(ExportDialogTest, MinimierenSendsTheWindowToTheTray) {
    openFromTray();
    // With a tray, Minimieren hides the window and brings the icon back; a double click on the
    // icon reopens it.
    control<QPushButton>(dialog_, kIdMinimize)->click();
    settle();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.iconShown());
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
    tray_.click(TrayClick::DoubleClick);
    EXPECT_TRUE(dialog_.isVisible());
}

// The export runs beside the event loop with the progress dialog over the window: it
// counts the rows, and its cancel stops the runner, which then writes nothing.
TEST_F(ExportDialogTest, ProgressDialogCountsAndItsCancelStopsTheExport) {
    openFromTray();
    // The runner now loops until the progress dialog's cancel is pressed.
    runnerWaitsForCancel_ = true;
    prompts_.saveAnswers.push_back(QStringLiteral("/tmp/gross.xlsx"));
    QString labelSeen;
    bool modal = false;
    bool windowStillPaints = false;
    QTimer watcher;
    // The watcher fires every 50 ms while the Export click is still running; once the label shows
    // a row count it records the label and modality and presses the dialog's button.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        CExportProgressDlg* progress = dialog_.progressDialog();
        if (progress == nullptr || !progress->isVisible()) {
            return;
        }
        windowStillPaints = true;  // this timer runs while the export does
        if (!progress->labelText().contains(QStringLiteral(" Ereignisse gelesen"))) {
            return;
        }
        labelSeen = progress->labelText();
        modal = progress->windowModality() == Qt::WindowModal;
        // The first push button found in the progress dialog is taken as its cancel button.
        progress->findChild<QPushButton*>()->click();
        watcher.stop();
    });
    watcher.start(50);
    // After twenty seconds the export is cancelled anyway so the test cannot hang.
    QTimer::singleShot(20000, &dialog_, [&] {
        if (CExportProgressDlg* progress = dialog_.progressDialog()) {
            progress->cancel();  // do not hang the test
        }
    });
    control<QPushButton>(dialog_, kIdExport)->click();
    EXPECT_TRUE(windowStillPaints);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(labelSeen.startsWith(QStringLiteral("Die Ereignisse werden exportiert")))
        << labelSeen.toStdString();
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(prompts_.messages(), (Texts{QStringLiteral("abgebrochen")}))
        << "the runner's message, and no success";
    // After the export the dialog no longer holds a progress dialog.
    EXPECT_EQ(dialog_.progressDialog(), nullptr);
    settle();
    EXPECT_TRUE(dialog_.isVisible()) << "a cancelled export leaves the window open";
}

TEST(ExportProgressDialog, CountsInGermanNumbers) {
    // The count is singular only for 1, groups thousands with dots, and the second argument
    // switches the first line to the writing phase, for example 1234567 with true gives "Die Datei
    // wird geschrieben …" and "1.234.567 Ereignisse gelesen".
    EXPECT_EQ(CExportProgressDlg::progressText(0, false),
              QString::fromUtf8("Die Ereignisse werden exportiert \u2026\n0 Ereignisse gelesen"));
    EXPECT_EQ(CExportProgressDlg::progressText(1, false),
              QString::fromUtf8("Die Ereignisse werden exportiert \u2026\n1 Ereignis gelesen"));
    EXPECT_EQ(CExportProgressDlg::progressText(1234567, true),
              QString::fromUtf8("Die Datei wird geschrieben \u2026\n1.234.567 Ereignisse gelesen"));
}

TEST_F(ExportDialogTest, TrayIconNamesTheProgram) {
    ASSERT_EQ(tray_.added.size(), 1u);
    // The icon's tooltip is the program's caption, the same text used for message boxes.
    EXPECT_EQ(tray_.added.front().tip, QStringLiteral("IXAN-Export"));
}

}  // namespace
}  // namespace ixan
