#pragma once
// Qt's own texts (the buttons of message boxes, the file dialog) in the desktop's
// language, from the translations Debian ships in qt6-translations-l10n.

#include <QLocale>
#include <QTranslator>
#include <memory>

namespace ixan {

// Loads and installs the translations of Qt's own texts for locale into the running
// application. The translator stays installed while the result lives; nullptr when
// there is none for that language (the texts stay English).
std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale = QLocale());

}  // namespace ixan
