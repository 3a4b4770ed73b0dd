#include "appcore/AppTranslations.h"

#include <QCoreApplication>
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
    installed = translator;
    return true;
}

} // namespace AppTranslations
