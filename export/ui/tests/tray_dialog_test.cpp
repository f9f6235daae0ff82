/*
 * Tests CTrayDialog against a TrayArea that records each add and delete in calls and can be told
 * to fail them, together with SystemTrayArea on the offscreen platform. Most tests check three
 * things together: the recorded calls, the window's visibility and the iconShown and showAllowed
 * flags. TestTrayDialog makes the protected startInTray public. The exec tests drive the dialog's
 * own event loop with zero-delay timers, and a ten-second done(99) keeps each one bounded.
 */
#include "export/ui/tray_dialog.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTimer>

#include <string>
#include <vector>

#include "common/qt/tests/test_printers.h"
#include "export/ui/export_resources.h"
#include "export/ui/system_tray_area.h"
#include "export/ui/tests/fake_tray_area.h"

namespace ixan {
namespace {

using testing::FakeTrayArea;
using Calls = std::vector<std::string>;

// A filled pixmap gives a non-null QIcon; loadTrayIcon ignores null ones.
QIcon someIcon() {
    QPixmap image(16, 16);
    image.fill(Qt::red);
    return QIcon(image);
}

// Starts in the tray as the export dialog does.
class TestTrayDialog : public CTrayDialog {
  public:
    using CTrayDialog::CTrayDialog;
    using CTrayDialog::startInTray;
};

class TrayDialogTest : public ::testing::Test {
  protected:
    // The icon is loaded before any test adds it, so the first add already carries a picture.
    TrayDialogTest() : dialog_(tray_) { dialog_.loadTrayIcon(someIcon()); }

    // Started in the tray, then opened from the icon.
    void openFromTray() {
        // startInTray adds the icon and leaves showAllowed false, so show() is suppressed until
        // the double click deletes the icon and allows showing; calls are cleared so that each
        // test sees only its own.
        ASSERT_TRUE(dialog_.startInTray());
        dialog_.show();
        tray_.click(TrayClick::DoubleClick);
        ASSERT_TRUE(dialog_.isVisible());
        tray_.calls.clear();
    }

    // Declared before dialog_: members are destroyed in reverse order, so the area outlives the
    // dialog whose destructor may still call deleteIcon.
    FakeTrayArea tray_;
    TestTrayDialog dialog_;
};

TEST_F(TrayDialogTest, StartsHiddenWithTheIconShownAndSuppressesShow) {
    EXPECT_TRUE(dialog_.startInTray());
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
    EXPECT_TRUE(dialog_.iconShown());
    EXPECT_FALSE(dialog_.showAllowed());
    dialog_.show();
    dialog_.setVisible(true);
    // show and showNormal both end in the overridden setVisible(true), which returns early while
    // showAllowed is false.
    dialog_.showNormal();
    EXPECT_FALSE(dialog_.isVisible());
}

// Without startInTray the icon is not shown, so the double click returns before any delete and
// showAllowed stays false.
TEST_F(TrayDialogTest, NeverShownWithoutItsIcon) {
    dialog_.show();
    EXPECT_FALSE(dialog_.isVisible());
    tray_.click(TrayClick::DoubleClick);
    EXPECT_FALSE(dialog_.isVisible()) << "no icon shown, so nothing to restore";
    EXPECT_TRUE(tray_.calls.empty());
}

TEST_F(TrayDialogTest, DoubleClickShowsTheWindowAndRemovesTheIcon) {
    ASSERT_TRUE(dialog_.startInTray());
    tray_.click(TrayClick::DoubleClick);
    EXPECT_EQ(tray_.calls, (Calls{"add", "delete"}));
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_FALSE(dialog_.iconShown());
    EXPECT_TRUE(dialog_.showAllowed());
}

// When deleteIcon fails, onTrayLeftDoubleClick returns before touching either flag, so the dialog
// is still fully in the tray.
TEST_F(TrayDialogTest, FailedIconRemovalKeepsTheWindowInTheTray) {
    ASSERT_TRUE(dialog_.startInTray());
    tray_.deleteSucceeds = false;
    tray_.click(TrayClick::DoubleClick);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.iconShown());
    tray_.deleteSucceeds = true;
    tray_.click(TrayClick::DoubleClick);
    EXPECT_TRUE(dialog_.isVisible()) << "the operator can try again";
}

TEST_F(TrayDialogTest, MinimiseHidesTheWindowAndAddsTheIcon) {
    openFromTray();
    // Hides through QWidget::setVisible(false), not showMinimized, which is why isMinimized stays
    // false.
    dialog_.minimizeToTray();
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_FALSE(dialog_.isMinimized()) << "hidden, not minimised";
    EXPECT_TRUE(dialog_.iconShown());
    dialog_.show();
    EXPECT_FALSE(dialog_.isVisible()) << "showing is suppressed again";
}

TEST_F(TrayDialogTest, MinimiseWhileTheIconIsShownChangesNothing) {
    openFromTray();
    // With the icon already shown, minimizeToTray returns at once, even though the window is open.
    ASSERT_TRUE(dialog_.addTrayIcon());
    tray_.calls.clear();
    dialog_.minimizeToTray();
    EXPECT_TRUE(tray_.calls.empty());
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.showAllowed());
}

// With no icon to come back from, the window goes to the taskbar instead of the tray.
TEST_F(TrayDialogTest, FailedAddOnMinimiseMinimisesTheWindow) {
    openFromTray();
    tray_.addSucceeds = false;
    dialog_.minimizeToTray();
    // minimizingNormally_ is set around showMinimized so that changeEvent leaves this minimise
    // alone; processing events would reveal a queued minimizeToTray as a second add.
    QApplication::processEvents();
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.isMinimized());
    EXPECT_FALSE(dialog_.iconShown());
    EXPECT_EQ(tray_.calls, (Calls{"add"})) << "the minimised state sends no second add";
}

TEST_F(TrayDialogTest, WindowManagerMinimiseGoesToTheTray) {
    openFromTray();
    // changeEvent clears the minimised bit and queues minimizeToTray; processEvents runs it, which
    // adds the icon and hides.
    dialog_.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_TRUE(dialog_.iconShown());
    EXPECT_FALSE(dialog_.windowState() & Qt::WindowMinimized);
}

TEST_F(TrayDialogTest, AddTrayIconTwiceMakesNoSecondCall) {
    EXPECT_TRUE(dialog_.addTrayIcon());
    // The second call finds iconShown set and returns false before reaching the area.
    EXPECT_FALSE(dialog_.addTrayIcon());
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
}

TEST_F(TrayDialogTest, FailedAddLeavesTheIconNotShown) {
    tray_.addSucceeds = false;
    EXPECT_FALSE(dialog_.addTrayIcon());
    EXPECT_FALSE(dialog_.iconShown());
    EXPECT_FALSE(dialog_.showAllowed());
}

TEST_F(TrayDialogTest, WithoutANotificationAreaTheWindowShowsAtOnceAndMinimises) {
    tray_.available = false;
    // startInTray checks isAvailable before adding, then allows showing so that the window is not
    // left running unseen.
    EXPECT_FALSE(dialog_.startInTray());
    EXPECT_TRUE(tray_.calls.empty()) << "no add is tried without a notification area";
    dialog_.show();
    EXPECT_TRUE(dialog_.isVisible());
    dialog_.minimizeToTray();
    QApplication::processEvents();
    EXPECT_TRUE(dialog_.isMinimized()) << "minimised as usual: there is no tray to go to";
    EXPECT_TRUE(tray_.calls.empty());
    dialog_.showNormal();
    // A window manager's minimise stays a minimise.
    dialog_.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(dialog_.isMinimized());
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(tray_.calls.empty());
}

TEST_F(TrayDialogTest, IconThatCannotBeAddedAtStartShowsTheWindowAtOnce) {
    tray_.addSucceeds = false;
    // A failed add also allows showing at once.
    EXPECT_FALSE(dialog_.startInTray());
    dialog_.show();
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_FALSE(dialog_.iconShown());
}

// Each click the desktop reports does its own thing, and only that.
TEST(TrayDialogClicks, EachClickDoesItsOwnThing) {
    struct Case {
        TrayClick click;
        bool windowShown;
        bool popupOpen;
        Calls calls;  // after the add at the start
    };
    // Only the double click removes the icon; the context menu opens the popup without showing the
    // window.
    const Case cases[] = {
        {TrayClick::Click, false, false, {}},
        {TrayClick::DoubleClick, true, false, {"delete"}},
        {TrayClick::ContextMenu, false, true, {}},
    };
    for (const Case& c : cases) {
        FakeTrayArea tray;
        TestTrayDialog dialog(tray);
        dialog.loadTrayIcon(someIcon());
        dialog.loadTrayMenu(makeTrayMenu());
        ASSERT_TRUE(dialog.startInTray());
        tray.calls.clear();
        tray.click(c.click, QPoint(12, 34));
        const int which = static_cast<int>(c.click);
        EXPECT_EQ(dialog.isVisible(), c.windowShown) << "click " << which;
        EXPECT_EQ(dialog.trayPopup()->isVisible(), c.popupOpen) << "click " << which;
        EXPECT_EQ(tray.calls, c.calls) << "click " << which;
        // Hidden so that an open popup does not outlast its iteration's dialog.
        dialog.trayPopup()->hide();
    }
}

TEST_F(TrayDialogTest, SingleClickDoesNothing) {
    ASSERT_TRUE(dialog_.startInTray());
    tray_.click(TrayClick::Click);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_EQ(tray_.calls, (Calls{"add"}));
}

TEST_F(TrayDialogTest, TheIconCarriesItsPictureAndNoTooltip) {
    ASSERT_TRUE(dialog_.addTrayIcon());
    ASSERT_EQ(tray_.added.size(), 1u);
    EXPECT_FALSE(tray_.added.front().icon.isNull());
    // No setTrayTip call, so the default empty tip goes to the area.
    EXPECT_TRUE(tray_.added.front().tip.isEmpty());
}

TEST_F(TrayDialogTest, TheTooltipGoesWithTheIcon) {
    dialog_.setTrayTip(QStringLiteral("IXAN-Export"));
    ASSERT_TRUE(dialog_.addTrayIcon());
    EXPECT_FALSE(tray_.added.front().icon.isNull());
    EXPECT_EQ(tray_.added.front().tip, QStringLiteral("IXAN-Export"));
}

TEST(TrayDialogIcon, NullIconLeavesTheIconWithoutPicture) {
    FakeTrayArea tray;
    CTrayDialog dialog(tray);
    dialog.loadTrayIcon(QIcon());
    // The test expects this missing resource to give a null icon as well, so both loads leave the
    // picture null; the add still succeeds without one here.
    dialog.loadTrayIcon(loadIconGroup({QStringLiteral(":/no/such/icon.png")}));
    ASSERT_TRUE(dialog.addTrayIcon());
    EXPECT_TRUE(tray.added.front().icon.isNull());
}

TEST_F(TrayDialogTest, DestroyWhileOpenMakesNoTrayCall) {
    auto open = std::make_unique<TestTrayDialog>(tray_);
    open->loadTrayIcon(someIcon());
    ASSERT_TRUE(open->startInTray());
    tray_.click(TrayClick::DoubleClick);
    ASSERT_TRUE(open->isVisible());
    // The double click cleared iconShown, and the destructor calls deleteIcon only while it is
    // set.
    tray_.callsForbidden = true;
    open.reset();
}

TEST_F(TrayDialogTest, DestroyInTheTrayRemovesTheIcon) {
    // No icon is loaded, yet this area accepts the add, so the destructor finds iconShown set and
    // deletes it.
    auto inTray = std::make_unique<TestTrayDialog>(tray_);
    ASSERT_TRUE(inTray->startInTray());
    inTray.reset();
    EXPECT_EQ(tray_.calls, (Calls{"add", "delete"}));
}

// The test platform has no notification area, like a desktop without one.
TEST(SystemTrayArea, WithoutANotificationAreaRefusesTheIcon) {
    SystemTrayArea area;
    ASSERT_FALSE(area.isAvailable());
    EXPECT_FALSE(area.addIcon(TrayIcon{someIcon(), QStringLiteral("IXAN-Export")}));
    EXPECT_FALSE(area.deleteIcon());

    CTrayDialog dialog(area);
    dialog.loadTrayIcon(someIcon());
    EXPECT_FALSE(dialog.addTrayIcon());
    EXPECT_FALSE(dialog.iconShown());
}

TEST(TrayMenuPosition, BottomEdgeAtTheCursor) {
    // 300 − 40 = 260 puts the bottom edge at the cursor; x is kept. 10 − 30 = −20: the result is
    // not clamped to the screen.
    EXPECT_EQ(trayMenuPosition(QPoint(400, 300), QSize(120, 40)), QPoint(400, 260));
    EXPECT_EQ(trayMenuPosition(QPoint(0, 10), QSize(50, 30)), QPoint(0, -20));
}

TEST_F(TrayDialogTest, RightClickOpensTheFirstSubmenuAboveTheCursor) {
    dialog_.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog_.startInTray());
    QMenu* popup = dialog_.trayPopup();
    ASSERT_NE(popup, nullptr);
    tray_.click(TrayClick::ContextMenu, QPoint(400, 300));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry().left(), 400);
    // QRect::bottom is top + height − 1, so bottom + 1 is the y passed to trayMenuPosition's
    // bottom edge.
    EXPECT_EQ(popup->geometry().bottom() + 1, 300);
    ASSERT_FALSE(popup->actions().isEmpty());
    // onTrayRightDown makes the first action the default before opening the popup.
    EXPECT_EQ(popup->defaultAction(), popup->actions().front());
    popup->hide();
    EXPECT_FALSE(dialog_.isVisible()) << "the menu does not open the window";
}

TEST_F(TrayDialogTest, TrayMenuQuitEndsTheDialog) {
    dialog_.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog_.startInTray());
    QSignalSpy rejected(&dialog_, &QDialog::rejected);
    tray_.click(TrayClick::ContextMenu);
    // triggered passes the action's data to onCommand; one rejected signal means this first action
    // carries kIdCancel.
    dialog_.trayPopup()->actions().front()->trigger();
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(TrayDialogTest, WithoutAMenuARightClickDoesNothing) {
    // A null menu is refused and leaves no popup, so onTrayRightDown returns early.
    EXPECT_FALSE(dialog_.loadTrayMenu(nullptr));
    EXPECT_EQ(dialog_.trayPopup(), nullptr);
    ASSERT_TRUE(dialog_.startInTray());
    tray_.click(TrayClick::ContextMenu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(TrayDialogTest, MinimiseDuringExecKeepsTheDialogRunning) {
    ASSERT_TRUE(dialog_.startInTray());
    std::vector<std::string> seen;
    auto state = [this] { return dialog_.isVisible() ? "visible" : "hidden"; };
    // exec waits for finished rather than for a hide, so minimising to the tray inside the loop
    // does not end it; done(7) does, and exec returns 7.
    QTimer::singleShot(0, &dialog_, [&] {
        seen.push_back(state());
        tray_.click(TrayClick::DoubleClick);
        seen.push_back(state());
        dialog_.minimizeToTray();
        // Queued again so that the last state is read after the hide has taken effect.
        QTimer::singleShot(0, &dialog_, [&] {
            seen.push_back(state());
            dialog_.done(7);
        });
    });
    QTimer::singleShot(10000, &dialog_, [this] { dialog_.done(99); });  // bound in time
    const int result = dialog_.exec();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden", "visible", "hidden"}));
}

TEST_F(TrayDialogTest, TrayMenuQuitEndsExecWhileHiddenInTheTray) {
    dialog_.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog_.startInTray());
    bool hiddenWhileRunning = false;
    QTimer::singleShot(0, &dialog_, [&] {
        // exec's show() is suppressed while in the tray, so the loop runs with the window hidden.
        hiddenWhileRunning = !dialog_.isVisible();
        tray_.click(TrayClick::ContextMenu);
        dialog_.trayPopup()->actions().front()->trigger();
    });
    QTimer::singleShot(10000, &dialog_, [this] { dialog_.done(99); });
    EXPECT_EQ(dialog_.exec(), QDialog::Rejected);
    EXPECT_TRUE(hiddenWhileRunning);
}

TEST_F(TrayDialogTest, ExecOfAnOpenDialogEndsWithItsResult) {
    openFromTray();
    QTimer::singleShot(0, &dialog_, [this] {
        EXPECT_TRUE(dialog_.isVisible());
        // exec sets WA_ShowModal before showing, so the open dialog is modal while the loop runs.
        EXPECT_TRUE(dialog_.isModal());
        dialog_.accept();
    });
    QTimer::singleShot(10000, &dialog_, [this] { dialog_.done(99); });
    EXPECT_EQ(dialog_.exec(), QDialog::Accepted);
    EXPECT_FALSE(dialog_.isVisible());
}

}  // namespace
}  // namespace ixan
