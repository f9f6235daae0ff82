// The wizard dialog on the offscreen platform, with the message boxes and the file
// dialog answered by the test and systemctl replaced by a recording script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "common/config.h"
#include "common/qt/dialog_units.h"
#include "common/qt/tests/fake_prompts.h"
#include "config_wizard/config_writer.h"
#include "config_wizard/ixanconfig_app.h"
#include "config_wizard/ixanconfig_dlg.h"
#include "config_wizard/tests/fake_systemctl.h"
#include "service/systemd_service_manager.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using Dlg = CixanconfigDlg;

// Member order matters. dir_ comes before registry_, which comes before env_, which sets
// IXAN_REGISTRY while the test runs, and fake_ comes before services_, which reads it.
class WizardDialog : public ::testing::Test {
  protected:
    // As in the headless tests, only the registry is written. The unit is installed, so a finish
    // would really stop and start the service.
    void SetUp() override {
        config_ = dir_.file("ixan.ini");
        test::writeFile(registry_, "path=" + config_ + "\n");
        fake_.installService();
    }

    // Loads the configuration as the application start does, then builds the dialog.
    std::unique_ptr<Dlg> open(const std::string& fileText) {
        // open mirrors application start: it writes the file, loads it into loaded_ (reporting
        // problems through prompts_), builds the dialog, then waits for it to be exposed so
        // geometry and focus checks see a mapped window.
        test::writeFile(config_, fileText);
        loadStartupConfiguration(loaded_, prompts_);
        auto dlg = std::make_unique<Dlg>(loaded_, prompts_, services_);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    static QListWidget* list(Dlg& d) {
        // qobject_cast yields null if the control with that id has another type.
        return qobject_cast<QListWidget*>(d.control(Dlg::kIdDeviceList));
    }
    static QLineEdit* address(Dlg& d) {
        return qobject_cast<QLineEdit*>(d.control(Dlg::kIdAddressEdit));
    }
    static QLineEdit* logPath(Dlg& d) {
        return qobject_cast<QLineEdit*>(d.control(Dlg::kIdLogPathEdit));
    }
    static QPushButton* button(Dlg& d, int id) { return qobject_cast<QPushButton*>(d.control(id)); }
    static void click(Dlg& d, int id) { QTest::mouseClick(button(d, id), Qt::LeftButton); }
    static std::vector<std::string> entries(Dlg& d) { return d.deviceEntries(); }
    // Sets the text directly, without key events, so no Return reaches the default button. Only
    // the later click adds the entry.
    static void type(Dlg& d, const QString& text) {
        address(d)->setFocus();
        address(d)->setText(text);
    }

    test::TempDir dir_;
    std::string registry_ = dir_.file("registry");
    test::ScopedEnv env_{"IXAN_REGISTRY", registry_};
    std::string config_;
    // Kept across open calls. CancelAsks... resets it to a fresh Config on every pass.
    Config loaded_;  // the application's configuration
    test::FakeSystemctl fake_;
    // Aggregate order puts the unit folder first and the systemctl program second, which is the
    // reverse of naming them as fields.
    SystemdServiceManager services_{SystemdSettings{fake_.unitDir(), fake_.program()}};
    testing::FakePrompts prompts_;
};

// [door] carries its address as host, so the dialog lists it as 192.168.0.11.
const std::string kTwoDevices =
    "[Global]\r\ndsn=nodsn\r\nuser=\r\npass=\r\nlog=/srv/ixan/ixansys.log\r\n"
    "[192.168.0.10]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n"
    "[door]\r\nhost=192.168.0.11\r\n";

TEST_F(WizardDialog, TemplateLayoutTextsAndIds) {
    auto d = open(kTwoDevices);
    EXPECT_EQ(d->windowTitle(), "IXAN Config");
    // Expected geometry is given in dialog units and mapped through base units derived from the
    // dialog's font. The 320 by 200 template must therefore match exactly.
    const DialogBaseUnits base = dialogBaseUnits(d->font());
    EXPECT_EQ(d->size(), mapDialogRect(QRect(0, 0, 320, 200), base).size());
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "fixed size";

    struct Control {
        int id;
        const char* type;
        QString text;
        QRect du;
    };
    const std::vector<Control> controls = {
        {Dlg::kIdOk, "QPushButton", "Fertigstellen", {263, 177, 50, 16}},
        {Dlg::kIdCancel, "QPushButton", "Abbrechen", {7, 177, 50, 16}},
        {Dlg::kIdDeviceList, "QListWidget", "", {25, 89, 190, 70}},
        {Dlg::kIdAddressEdit, "QLineEdit", "", {25, 71, 191, 13}},
        {Dlg::kIdAddButton, "QPushButton", QString::fromUtf8("hinzufügen"), {226, 70, 63, 14}},
        {Dlg::kIdBrowseButton, "QPushButton", "...", {267, 28, 22, 14}},
        {Dlg::kIdDeleteButton, "QPushButton", QString::fromUtf8("löschen"), {226, 91, 63, 14}},
        {Dlg::kIdLogPathEdit, "QLineEdit", "/srv/ixan/ixansys.log", {23, 29, 238, 12}},
    };
    for (const Control& c : controls) {
        QWidget* w = d->control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_TRUE(w->inherits(c.type)) << c.id;
        EXPECT_EQ(w->geometry(), mapDialogRect(c.du, base)) << c.id;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), c.text) << c.id;
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), c.text) << c.id;
        }
    }
    const auto groups = d->findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 2);
    QStringList titles;
    for (auto* g : groups) {
        titles << g->title();
    }
    EXPECT_TRUE(
        titles.contains(QString::fromUtf8("Bitte wählen Sie einen Speicherort für die Log-Datei")));
    EXPECT_TRUE(titles.contains("Bitte tragen Sie die IXANs ein"));

    // Tab order follows the template.
    std::vector<int> tabOrder;
    // Walks the focus chain from OK until it comes back to OK. It keeps only direct children that
    // take tab focus, which leaves out group boxes and nested parts, and records each one's
    // control id property.
    QWidget* w = d->control(Dlg::kIdOk);
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->parentWidget() == d.get()) {
            tabOrder.push_back(w->property(kControlIdProperty).toInt());
        }
        w = w->nextInFocusChain();
    } while (w != d->control(Dlg::kIdOk));
    EXPECT_EQ(tabOrder,
              (std::vector<int>{Dlg::kIdOk, Dlg::kIdCancel, Dlg::kIdDeviceList, Dlg::kIdAddressEdit,
                                Dlg::kIdAddButton, Dlg::kIdBrowseButton, Dlg::kIdDeleteButton,
                                Dlg::kIdLogPathEdit}));
    EXPECT_TRUE(d->isWindow());
    EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Add being the default button is what makes Return add an entry; see
    // EnterAddsAndDoesNotFinish.
    EXPECT_TRUE(button(*d, Dlg::kIdAddButton)->isDefault());
    EXPECT_TRUE(logPath(*d)->isReadOnly());
    EXPECT_FALSE(list(*d)->isSortingEnabled());
    // The [door] section appears as its host value. No prompt is shown for a valid file.
    EXPECT_EQ(entries(*d), (std::vector<std::string>{"192.168.0.10", "192.168.0.11"}));
    EXPECT_TRUE(prompts_.seen.empty());
}

TEST_F(WizardDialog, MissingConfigurationIsReportedAtStartAndDefaultsShown) {
    // SetUp wrote no configuration, so the load shows one message naming the path. The dialog then
    // shows the default log path and an empty list.
    loadStartupConfiguration(loaded_, prompts_);
    ASSERT_EQ(prompts_.seen.size(), 1u);
    EXPECT_EQ(prompts_.seen[0].kind, "message");
    EXPECT_EQ(prompts_.seen[0].caption, "ixan-config");
    EXPECT_EQ(prompts_.seen[0].text.toStdString(),
              "INI-Datei konnte nicht gefunden werden.\n" + config_);
    Dlg d(loaded_, prompts_, services_);
    EXPECT_EQ(logPath(d)->text(), "/var/log/ixansys.log");
    EXPECT_EQ(list(d)->count(), 0);
}

TEST_F(WizardDialog, AddTrimsBlanksKeepsDuplicatesAndBlankOnlyClears) {
    auto d = open("[Global]\n");
    struct Step {
        QString typed;
        std::vector<std::string> list;
    };
    // Surrounding blanks and tabs are trimmed. Whitespace-only or empty input adds nothing, a
    // duplicate is added again, and inner blanks are kept. The field is cleared after every step.
    const std::vector<Step> steps = {
        {"  10.0.0.5 \t", {"10.0.0.5"}},
        {"   ", {"10.0.0.5"}},
        {"", {"10.0.0.5"}},
        {"10.0.0.5", {"10.0.0.5", "10.0.0.5"}},
        {"a b", {"10.0.0.5", "10.0.0.5", "a b"}},
    };
    for (const Step& s : steps) {
        type(*d, s.typed);
        click(*d, Dlg::kIdAddButton);
        EXPECT_EQ(entries(*d), s.list) << "typed '" << s.typed.toStdString() << "'";
        EXPECT_TRUE(address(*d)->text().isEmpty()) << "typed '" << s.typed.toStdString() << "'";
    }
    EXPECT_TRUE(prompts_.seen.empty());
}

TEST_F(WizardDialog, StartsWithTheFocusOnTheAddressField) {
    // Initial focus is on the address field, so typing followed by Return adds an entry without
    // any click.
    auto d = open(kTwoDevices);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    EXPECT_EQ(QApplication::focusWidget(), address(*d));
    QTest::keyClicks(QApplication::focusWidget(), "10.0.0.3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(entries(*d).back(), "10.0.0.3");
}

// An address the configuration file could not carry is refused when it is added, with
// a message naming it and why; it stays in the field to be corrected.
TEST_F(WizardDialog, AddRefusesAnAddressPollwerkCannotRead) {
    // For each refused entry there is exactly one message and the list stays just "a". The field
    // keeps the text as typed, untrimmed, even though the message names the trimmed " Global ".
    auto d = open("[Global]\n[a]\n");
    const struct {
        QString typed;
        const char* message;
    } cases[] = {
        {"10.0.0.1=x",
         "Der Eintrag \"10.0.0.1=x\" kann nicht als IXAN gespeichert werden: er "
         "enthält \"=\"."},
        {" Global ",
         "Der Eintrag \"Global\" kann nicht als IXAN gespeichert werden: der Name "
         "ist für die Konfiguration selbst vergeben."},
        {"host",
         "Der Eintrag \"host\" kann nicht als IXAN gespeichert werden: der Name ist "
         "für die Konfiguration selbst vergeben."},
        {"uri",
         "Der Eintrag \"uri\" kann nicht als IXAN gespeichert werden: der Name ist für "
         "die Konfiguration selbst vergeben."},
        {QString::fromUtf8("a\x01b"),
         "Der Eintrag \"a\x01b\" kann nicht als IXAN gespeichert "
         "werden: er enthält ein Steuerzeichen."},
    };
    for (const auto& c : cases) {
        // seen is cleared before each case, so each count covers that case alone.
        prompts_.seen.clear();
        type(*d, c.typed);
        click(*d, Dlg::kIdAddButton);
        ASSERT_EQ(prompts_.seen.size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(prompts_.seen[0].caption, "ixan-config");
        EXPECT_EQ(prompts_.seen[0].text.toStdString(), c.message);
        EXPECT_EQ(entries(*d), std::vector<std::string>{"a"}) << c.typed.toStdString();
        EXPECT_EQ(address(*d)->text(), c.typed) << "kept for correcting";
    }
}

// Return and Enter both add an entry and leave the dialog open. Nothing is written and systemctl
// is never called.
TEST_F(WizardDialog, EnterAddsAndDoesNotFinish) {
    const std::string before = "[Global]\ndsn=keep\n";
    auto d = open(before);
    address(*d)->setFocus();
    QTest::keyClicks(address(*d), " 10.0.0.7 ");
    QTest::keyClick(address(*d), Qt::Key_Return);
    QTest::keyClicks(address(*d), "10.0.0.8");
    QTest::keyClick(address(*d), Qt::Key_Enter);
    EXPECT_EQ(entries(*d), (std::vector<std::string>{"10.0.0.7", "10.0.0.8"}));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(prompts_.seen.empty());
    EXPECT_EQ(test::readFile(config_), before);
    EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(WizardDialog, DeleteRemovesTheSelectedEntryOnly) {
    // With nothing selected, Delete does nothing. After a deletion no row stays selected, so the
    // third click changes nothing either.
    auto d = open("[a]\n[b]\n[c]\n");
    click(*d, Dlg::kIdDeleteButton);
    EXPECT_EQ(entries(*d), (std::vector<std::string>{"a", "b", "c"})) << "nothing selected";
    list(*d)->setCurrentRow(1);
    click(*d, Dlg::kIdDeleteButton);
    EXPECT_EQ(entries(*d), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(list(*d)->selectedItems().isEmpty()) << "nothing selected afterwards";
    click(*d, Dlg::kIdDeleteButton);
    EXPECT_EQ(entries(*d), (std::vector<std::string>{"a", "c"}));
}

TEST_F(WizardDialog, CancelAsksAndOkClosesWithoutWritingOrTouchingTheService) {
    const std::string before = "[Global]\ndsn=keep\n[a]\n";
    struct Way {
        const char* what;
        std::function<void(Dlg&)> cancel;
    };
    // All three ways ask the same question. Answers are used in order: false keeps the dialog,
    // true rejects it without writing and without any systemctl call.
    const std::vector<Way> ways = {
        {"button", [](Dlg& d) { click(d, Dlg::kIdCancel); }},
        {"Escape", [](Dlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](Dlg& d) { d.close(); }},
    };
    for (const Way& w : ways) {
        // Resets the loaded configuration and the seen prompts so each way starts like a fresh
        // application launch.
        loaded_ = Config{};
        prompts_.seen.clear();
        auto d = open(before);
        type(*d, "new");
        click(*d, Dlg::kIdAddButton);

        prompts_.answers = {false};
        w.cancel(*d);
        ASSERT_EQ(prompts_.seen.size(), 1u) << w.what;
        EXPECT_EQ(prompts_.seen[0].kind, "question") << w.what;
        EXPECT_EQ(prompts_.seen[0].caption, "Abbrechen?") << w.what;
        EXPECT_EQ(prompts_.seen[0].text,
                  "Wenn Sie abbrechen wird die Konfiguration nicht geschrieben.\n"
                  "Wollen Sie wirklich abbrechen?")
            << w.what;
        EXPECT_TRUE(d->isVisible()) << w.what << ": Cancel returns to the dialog";

        prompts_.answers = {true};
        w.cancel(*d);
        EXPECT_FALSE(d->isVisible()) << w.what;
        EXPECT_EQ(d->result(), QDialog::Rejected) << w.what;
        EXPECT_EQ(test::readFile(config_), before) << w.what;
        EXPECT_TRUE(fake_.calls().empty()) << w.what;
    }
}

// An empty list asks first. No keeps the dialog open and the file unchanged; yes writes only
// Global, with the default log path, and calls no systemctl at all, not even the probe.
TEST_F(WizardDialog, FinishWithEmptyListAsksAndOkWritesWithoutRestart) {
    const std::string before = "[Global]\r\ndsn=nodsn\r\n";
    auto d = open(before);

    prompts_.answers = {false};
    click(*d, Dlg::kIdOk);
    ASSERT_EQ(prompts_.seen.size(), 1u);
    EXPECT_EQ(prompts_.seen[0].caption, "ixan-config");
    EXPECT_EQ(prompts_.seen[0].text,
              "Sie haben noch keine IXAN angelegt\n Wollen Sie wirklich beenden?");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(test::readFile(config_), before);

    prompts_.answers = {true};
    click(*d, Dlg::kIdOk);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(test::readFile(config_),
              "[Global]\r\ndsn=nodsn\r\nuser=\r\npass=\r\nlog=/var/log/ixansys.log\r\n");
    EXPECT_TRUE(fake_.calls().empty());
    EXPECT_EQ(prompts_.seen.size(), 2u);
}

TEST_F(WizardDialog, FinishWritesThenStopsThenStartsThenCloses) {
    auto d = open(kTwoDevices);
    type(*d, "10.0.0.9");
    click(*d, Dlg::kIdAddButton);
    // The file must be complete before the service is stopped.
    fake_.slowVerb("stop");
    click(*d, Dlg::kIdOk);
    EXPECT_TRUE(prompts_.seen.empty());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // dsn is kept and every device is written, [door] now under its address, each with the fixed
    // keys appended.
    EXPECT_EQ(test::readFile(config_),
              "[Global]\r\ndsn=nodsn\r\nuser=\r\npass=\r\nlog=/srv/ixan/ixansys.log\r\n"
              "[192.168.0.10]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n"
              "[192.168.0.11]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n"
              "[10.0.0.9]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n");
    EXPECT_EQ(
        fake_.serviceRequests(),
        (std::vector<std::string>{"stop IXAN.service", "stop finished", "start IXAN.service"}));
}

// A slow stop of the service does not freeze the window: it keeps painting under a busy
// cursor and takes no input until the restart is done.
TEST_F(WizardDialog, SlowServiceStopKeepsTheWindowAliveUnderABusyCursor) {
    auto d = open(kTwoDevices);
    fake_.slowVerb("stop");
    // A 20 ms timer counts the ticks seen while the dialog shows an override cursor, and checks
    // that it is a wait cursor and the dialog is disabled. More than 3 ticks during the 0.3 s stop
    // shows the event loop kept running inside the click.
    int ticksDuringRestart = 0;
    bool busyAndDisabled = true;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (d->isVisible() && QApplication::overrideCursor() != nullptr) {
            ++ticksDuringRestart;
            busyAndDisabled = busyAndDisabled &&
                              QApplication::overrideCursor()->shape() == Qt::WaitCursor &&
                              !d->isEnabled();
        }
    });
    ticker.start(20);
    click(*d, Dlg::kIdOk);
    EXPECT_GT(ticksDuringRestart, 3) << "the event loop ran while the service stopped";
    EXPECT_TRUE(busyAndDisabled);
    // The override cursor is removed once the restart is done and the dialog has closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(
        fake_.serviceRequests(),
        (std::vector<std::string>{"stop IXAN.service", "stop finished", "start IXAN.service"}));
}

TEST_F(WizardDialog, FailedWriteKeepsTheDialogOpenAndTheServiceAlone) {
    auto d = open("[Global]\n[a]\n");
    // The registry is repointed after the dialog has opened. The first prompt is the not-found
    // message for the new path, which shows that finishing reads the registry again before it
    // writes.
    test::writeFile(registry_, "path=" + dir_.file("missing/ixan.ini") + "\n");
    click(*d, Dlg::kIdOk);
    ASSERT_EQ(prompts_.seen.size(), 2u);
    EXPECT_EQ(prompts_.seen[0].text.toStdString(),
              "INI-Datei konnte nicht gefunden werden.\n" + dir_.file("missing/ixan.ini"));
    EXPECT_EQ(prompts_.seen[1].kind, "message");
    EXPECT_EQ(prompts_.seen[1].caption, "ixan-config");
    EXPECT_EQ(prompts_.seen[1].text, "INI-Datei kann nicht geschrieben werden.");
    EXPECT_TRUE(d->isVisible());
    // After the write fails, the dialog stays open with its list intact and the service is left
    // alone.
    EXPECT_EQ(entries(*d), std::vector<std::string>{"a"});
    EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(WizardDialog, FileDialogChoiceSetsThePathAndCancelKeepsIt) {
    const std::string logDir = dir_.file("logs");
    std::filesystem::create_directory(logDir);
    auto d = open("[Global]\nlog=" + logDir + "/ixansys.log\n");

    // A nullopt answer acts like cancelling the file dialog and keeps the old path. The recorded
    // request shows the suffix, name, filter, overwrite check and the current log folder as the
    // starting folder.
    prompts_.saveAnswers = {std::nullopt};
    click(*d, Dlg::kIdBrowseButton);
    EXPECT_EQ(logPath(*d)->text().toStdString(), logDir + "/ixansys.log");
    ASSERT_EQ(prompts_.saveRequests.size(), 1u);
    const SaveFileRequest& r = prompts_.saveRequests.back();
    EXPECT_EQ(r.defaultSuffix, "log");
    EXPECT_EQ(r.initialName, "ixansys");
    EXPECT_EQ(r.nameFilters, QStringList{"IXAN Log-Datei (*.log)"});
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(r.initialFolder.toStdString(), logDir);

    prompts_.saveAnswers = {QString::fromStdString(logDir + "/neu.log")};
    click(*d, Dlg::kIdBrowseButton);
    EXPECT_EQ(logPath(*d)->text().toStdString(), logDir + "/neu.log");

    // The chosen path is what gets written.
    type(*d, "x");
    click(*d, Dlg::kIdAddButton);
    // One device is added so that finishing writes without the empty-list question. The file is
    // then read back with the Pollwerk reader to confirm the chosen log path.
    click(*d, Dlg::kIdOk);
    Config back;
    ASSERT_TRUE(loadConfig(back, config_, ConfigReader::Pollwerk));
    EXPECT_EQ(back.global.log, logDir + "/neu.log");
}

TEST_F(WizardDialog, LogPathCannotBeTypedInto) {
    // The field is read-only, so typed keys and Backspace leave the text unchanged.
    auto d = open("[Global]\nlog=/var/log/x.log\n");
    logPath(*d)->setFocus();
    QTest::keyClicks(logPath(*d), "abc");
    QTest::keyClick(logPath(*d), Qt::Key_Backspace);
    EXPECT_EQ(logPath(*d)->text(), "/var/log/x.log");
}

}  // namespace
}  // namespace ixan

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so offscreen must be set before
    // that, unless the environment already names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
