#include "common/qt/qt_translations.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace ixan {
namespace {

QString qtText(const char* context, const char* text) {
    return QCoreApplication::translate(context, text);
}

// The buttons of Qt's own dialogs speak German on a German desktop (the translations
// come from qt6-translations-l10n), and English again once the translator is gone.
TEST(QtTranslations, GermanButtonsWhileInstalled) {
    {
        const auto german = installQtTranslations(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_NE(german, nullptr) << "no qtbase_de.qm: is qt6-translations-l10n installed?";
        EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
        EXPECT_EQ(qtText("QPlatformTheme", "Save"), QStringLiteral("Speichern"));
        EXPECT_EQ(qtText("QFileDialog", "File &name:"), QStringLiteral("Datei&name:"));
    }
    EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // A language Qt has no texts for leaves them English.
    EXPECT_EQ(installQtTranslations(QLocale(QLocale::Esperanto)), nullptr);
}

}  // namespace
}  // namespace ixan
