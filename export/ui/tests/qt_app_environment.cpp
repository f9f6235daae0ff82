// One QApplication for the whole test program, on the offscreen platform so that no
// test opens a window on a desktop, with per-user settings in a folder of its own.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_settings = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_settings->path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "ixan_export_ui_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("IXAN-Export"));
    }
    void TearDown() override {
        m_app.reset();
        m_settings.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
