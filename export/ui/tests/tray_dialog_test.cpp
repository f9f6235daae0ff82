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
    TrayDialogTest() : dialog(tray) { dialog.loadTrayIcon(someIcon()); }

    // Started in the tray, then opened from the icon.
    void openFromTray() {
        ASSERT_TRUE(dialog.startInTray());
        dialog.show();
        tray.click(TrayClick::DoubleClick);
        ASSERT_TRUE(dialog.isVisible());
        tray.calls.clear();
    }

    FakeTrayArea tray;
    TestTrayDialog dialog;
};

TEST_F(TrayDialogTest, StartsHiddenWithTheIconShownAndSuppressesShow) {
    EXPECT_TRUE(dialog.startInTray());
    EXPECT_EQ(tray.calls, (Calls{"add"}));
    EXPECT_TRUE(dialog.iconShown());
    EXPECT_FALSE(dialog.showAllowed());
    dialog.show();
    dialog.setVisible(true);
    dialog.showNormal();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TrayDialogTest, NeverShownWithoutItsIcon) {
    dialog.show();
    EXPECT_FALSE(dialog.isVisible());
    tray.click(TrayClick::DoubleClick);
    EXPECT_FALSE(dialog.isVisible()) << "no icon shown, so nothing to restore";
    EXPECT_TRUE(tray.calls.empty());
}

TEST_F(TrayDialogTest, DoubleClickShowsTheWindowAndRemovesTheIcon) {
    ASSERT_TRUE(dialog.startInTray());
    tray.click(TrayClick::DoubleClick);
    EXPECT_EQ(tray.calls, (Calls{"add", "delete"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.iconShown());
    EXPECT_TRUE(dialog.showAllowed());
}

TEST_F(TrayDialogTest, FailedIconRemovalKeepsTheWindowInTheTray) {
    ASSERT_TRUE(dialog.startInTray());
    tray.deleteSucceeds = false;
    tray.click(TrayClick::DoubleClick);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.iconShown());
    tray.deleteSucceeds = true;
    tray.click(TrayClick::DoubleClick);
    EXPECT_TRUE(dialog.isVisible()) << "the operator can try again";
}

TEST_F(TrayDialogTest, MinimiseHidesTheWindowAndAddsTheIcon) {
    openFromTray();
    dialog.minimizeToTray();
    EXPECT_EQ(tray.calls, (Calls{"add"}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized()) << "hidden, not minimised";
    EXPECT_TRUE(dialog.iconShown());
    dialog.show();
    EXPECT_FALSE(dialog.isVisible()) << "showing is suppressed again";
}

TEST_F(TrayDialogTest, MinimiseWhileTheIconIsShownChangesNothing) {
    openFromTray();
    ASSERT_TRUE(dialog.addTrayIcon());
    tray.calls.clear();
    dialog.minimizeToTray();
    EXPECT_TRUE(tray.calls.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.showAllowed());
}

// With no icon to come back from, the window goes to the taskbar instead of the tray.
TEST_F(TrayDialogTest, FailedAddOnMinimiseMinimisesTheWindow) {
    openFromTray();
    tray.addSucceeds = false;
    dialog.minimizeToTray();
    QApplication::processEvents();
    EXPECT_EQ(tray.calls, (Calls{"add"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isMinimized());
    EXPECT_FALSE(dialog.iconShown());
    EXPECT_EQ(tray.calls, (Calls{"add"})) << "the minimised state sends no second add";
}

TEST_F(TrayDialogTest, WindowManagerMinimiseGoesToTheTray) {
    openFromTray();
    dialog.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.iconShown());
    EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized);
}

TEST_F(TrayDialogTest, AddTrayIconTwiceMakesNoSecondCall) {
    EXPECT_TRUE(dialog.addTrayIcon());
    EXPECT_FALSE(dialog.addTrayIcon());
    EXPECT_EQ(tray.calls, (Calls{"add"}));
}

TEST_F(TrayDialogTest, FailedAddLeavesTheIconNotShown) {
    tray.addSucceeds = false;
    EXPECT_FALSE(dialog.addTrayIcon());
    EXPECT_FALSE(dialog.iconShown());
    EXPECT_FALSE(dialog.showAllowed());
}

TEST_F(TrayDialogTest, WithoutANotificationAreaTheWindowShowsAtOnceAndMinimises) {
    tray.available = false;
    EXPECT_FALSE(dialog.startInTray());
    EXPECT_TRUE(tray.calls.empty()) << "no add is tried without a notification area";
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
    dialog.minimizeToTray();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isMinimized()) << "minimised as usual: there is no tray to go to";
    EXPECT_TRUE(tray.calls.empty());
    dialog.showNormal();
    // A window manager's minimise stays a minimise.
    dialog.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isMinimized());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(tray.calls.empty());
}

TEST_F(TrayDialogTest, IconThatCannotBeAddedAtStartShowsTheWindowAtOnce) {
    tray.addSucceeds = false;
    EXPECT_FALSE(dialog.startInTray());
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.iconShown());
}

// Each click the desktop reports does its own thing, and only that.
TEST(TrayDialogClicks, EachClickDoesItsOwnThing) {
    struct Case {
        TrayClick click;
        bool windowShown;
        bool popupOpen;
        Calls calls;  // after the add at the start
    };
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
        dialog.trayPopup()->hide();
    }
}

TEST_F(TrayDialogTest, SingleClickDoesNothing) {
    ASSERT_TRUE(dialog.startInTray());
    tray.click(TrayClick::Click);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(tray.calls, (Calls{"add"}));
}

TEST_F(TrayDialogTest, TheIconCarriesItsPictureAndNoTooltip) {
    ASSERT_TRUE(dialog.addTrayIcon());
    ASSERT_EQ(tray.added.size(), 1u);
    EXPECT_FALSE(tray.added.front().icon.isNull());
    EXPECT_TRUE(tray.added.front().tip.isEmpty());
}

TEST_F(TrayDialogTest, TheTooltipGoesWithTheIcon) {
    dialog.setTrayTip(QStringLiteral("IXAN-Export"));
    ASSERT_TRUE(dialog.addTrayIcon());
    EXPECT_FALSE(tray.added.front().icon.isNull());
    EXPECT_EQ(tray.added.front().tip, QStringLiteral("IXAN-Export"));
}

TEST(TrayDialogIcon, NullIconLeavesTheIconWithoutPicture) {
    FakeTrayArea tray;
    CTrayDialog dialog(tray);
    dialog.loadTrayIcon(QIcon());
    dialog.loadTrayIcon(loadIconGroup({QStringLiteral(":/no/such/icon.png")}));
    ASSERT_TRUE(dialog.addTrayIcon());
    EXPECT_TRUE(tray.added.front().icon.isNull());
}

TEST_F(TrayDialogTest, DestroyWhileOpenMakesNoTrayCall) {
    auto open = std::make_unique<TestTrayDialog>(tray);
    open->loadTrayIcon(someIcon());
    ASSERT_TRUE(open->startInTray());
    tray.click(TrayClick::DoubleClick);
    ASSERT_TRUE(open->isVisible());
    tray.callsForbidden = true;
    open.reset();
}

TEST_F(TrayDialogTest, DestroyInTheTrayRemovesTheIcon) {
    auto inTray = std::make_unique<TestTrayDialog>(tray);
    ASSERT_TRUE(inTray->startInTray());
    inTray.reset();
    EXPECT_EQ(tray.calls, (Calls{"add", "delete"}));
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
    EXPECT_EQ(trayMenuPosition(QPoint(400, 300), QSize(120, 40)), QPoint(400, 260));
    EXPECT_EQ(trayMenuPosition(QPoint(0, 10), QSize(50, 30)), QPoint(0, -20));
}

TEST_F(TrayDialogTest, RightClickOpensTheFirstSubmenuAboveTheCursor) {
    dialog.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog.startInTray());
    QMenu* popup = dialog.trayPopup();
    ASSERT_NE(popup, nullptr);
    tray.click(TrayClick::ContextMenu, QPoint(400, 300));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry().left(), 400);
    EXPECT_EQ(popup->geometry().bottom() + 1, 300);
    ASSERT_FALSE(popup->actions().isEmpty());
    EXPECT_EQ(popup->defaultAction(), popup->actions().front());
    popup->hide();
    EXPECT_FALSE(dialog.isVisible()) << "the menu does not open the window";
}

TEST_F(TrayDialogTest, TrayMenuQuitEndsTheDialog) {
    dialog.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog.startInTray());
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    tray.click(TrayClick::ContextMenu);
    dialog.trayPopup()->actions().front()->trigger();
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(TrayDialogTest, WithoutAMenuARightClickDoesNothing) {
    EXPECT_FALSE(dialog.loadTrayMenu(nullptr));
    EXPECT_EQ(dialog.trayPopup(), nullptr);
    ASSERT_TRUE(dialog.startInTray());
    tray.click(TrayClick::ContextMenu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(TrayDialogTest, MinimiseDuringExecKeepsTheDialogRunning) {
    ASSERT_TRUE(dialog.startInTray());
    std::vector<std::string> seen;
    auto state = [this] { return dialog.isVisible() ? "visible" : "hidden"; };
    QTimer::singleShot(0, &dialog, [&] {
        seen.push_back(state());
        tray.click(TrayClick::DoubleClick);
        seen.push_back(state());
        dialog.minimizeToTray();
        QTimer::singleShot(0, &dialog, [&] {
            seen.push_back(state());
            dialog.done(7);
        });
    });
    QTimer::singleShot(10000, &dialog, [this] { dialog.done(99); });  // bound in time
    const int result = dialog.exec();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden", "visible", "hidden"}));
}

TEST_F(TrayDialogTest, TrayMenuQuitEndsExecWhileHiddenInTheTray) {
    dialog.loadTrayMenu(makeTrayMenu());
    ASSERT_TRUE(dialog.startInTray());
    bool hiddenWhileRunning = false;
    QTimer::singleShot(0, &dialog, [&] {
        hiddenWhileRunning = !dialog.isVisible();
        tray.click(TrayClick::ContextMenu);
        dialog.trayPopup()->actions().front()->trigger();
    });
    QTimer::singleShot(10000, &dialog, [this] { dialog.done(99); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(hiddenWhileRunning);
}

TEST_F(TrayDialogTest, ExecOfAnOpenDialogEndsWithItsResult) {
    openFromTray();
    QTimer::singleShot(0, &dialog, [this] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isModal());
        dialog.accept();
    });
    QTimer::singleShot(10000, &dialog, [this] { dialog.done(99); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace ixan
