/*
 * Loads Qt's own qtbase texts for a locale from Qt's translations folder and installs them. The
 * returned translator removes itself when destroyed, so its owner decides how long the texts stay
 * translated.
 */
#include "common/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace ixan {

namespace {

// Removes the translator from the application before it is destroyed.
struct InstalledTranslator : QTranslator {
    ~InstalledTranslator() override { QCoreApplication::removeTranslator(this); }
};

}  // namespace

std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale) {
    auto translator = std::make_unique<InstalledTranslator>();
    // QTranslator::load tries names built from qtbase, "_" and the locale's UI languages, such as
    // qtbase_de.qm for German.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace ixan
