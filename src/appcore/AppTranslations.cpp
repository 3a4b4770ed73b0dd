/*
 * Installs the application's own translator once and then Qt's, both as children of the
 * application object, which must therefore exist first. A static pointer in each function
 * remembers what is installed.
 */
#include "appcore/AppTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace AppTranslations {

bool install()
{
    static QTranslator* installed = nullptr;
    if (installed) {
        return true;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/translations/nivolo_en.qm"))) {
        qWarning("The application's translations are missing");
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Set only after success, so a call after a failed load tries again.
    installed = translator;
    (void)installQtTranslations(QLocale());
    return true;
}

bool installQtTranslations(const QLocale& locale)
{
    static QPointer<QTranslator> installed;
    // Deleting a translator also uninstalls it. The QPointer is null if the application has
    // already deleted its child.
    delete installed;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase_de.qm and the like (Debian's qt6-translations-l10n), where Qt's own are installed.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace AppTranslations
