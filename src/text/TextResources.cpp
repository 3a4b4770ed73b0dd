#include "text/TextResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerTextResources()
{
    Q_INIT_RESOURCE(NivoloText);
}

namespace nvl {

void initTextResources()
{
    static std::once_flag once;
    std::call_once(once, registerTextResources);
}

} // namespace nvl
