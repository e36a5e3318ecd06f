/*
 * Loads Tovalis's texts from the built-in resources and, only when that succeeds, Qt's own from
 * its translations folder; each loaded translator belongs to the application.
 */
#include "app/window/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

namespace {

bool install(QCoreApplication& application, const QLocale& locale, const QString& name,
             const QString& directory) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, name, QStringLiteral("_"), directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

bool install_translation(QCoreApplication& application, const QLocale& locale) {
    if (!install(application, locale, QStringLiteral("tovalis"), QStringLiteral(":/i18n")))
        return false;
    // The result is ignored: without Qt's texts, Tovalis's own are still translated, so the call
    // counts as a success.
    install(application, locale, QStringLiteral("qtbase"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return true;
}

} // namespace app
