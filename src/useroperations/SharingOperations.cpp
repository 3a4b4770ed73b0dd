/*
 * Small writes for sharing. keepInStore saves through the library access, while the other
 * functions only set a value on the model object and do not save it themselves.
 */
#include "useroperations/SharingOperations.h"

#include "library/LibraryAccess.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"

#include <QCoreApplication>

namespace SharingOperations {

nvl::Result<void> keepInStore(LibraryAccess& library)
{
    return library.saveLibrary();
}

void keepShare(NVLFeed* feed, const QByteArray& encodedShare)
{
    // A null feed is passed over without an error, and an equal share never reaches the setter.
    if (feed && feed->cloudShareData() != encodedShare) {
        feed->setCloudShareData(encodedShare);
    }
}

nvl::Result<void> storeLibraryInCloud(NVLLibrary* library)
{
    if (!library) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Validation,
                                          QCoreApplication::translate("SharingOperations", "There is no library.")));
    }
    library->setStoreInCloudDatabase(true);
    return nvl::ok();
}

} // namespace SharingOperations
