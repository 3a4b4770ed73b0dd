#include "appcore/AppResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void initNivoloAppResources()
{
    Q_INIT_RESOURCE(NivoloApp);
}

void AppResources::ensureLoaded()
{
    static const bool loaded = [] {
        initNivoloAppResources();
        return true;
    }();
    Q_UNUSED(loaded);
}
