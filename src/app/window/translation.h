#pragma once

// The window's texts in the user's language, where Tovalis has a translation for it; English
// otherwise, as in the sources.

#include <QLocale>

class QCoreApplication;

namespace app {

// Installs Tovalis's translation for `locale` into the application, with Qt's own one (the
// buttons of dialogs) where the system has it. False when Tovalis has none for that language.
bool install_translation(QCoreApplication& application, const QLocale& locale);

} // namespace app
