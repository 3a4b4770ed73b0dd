#pragma once

#include "library/LibraryManagerSeams.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QString>

class NVLLibraryManager;

namespace nvl {
class ManagedObjectContext;
}

// Brings a library last written by an older version up to date: fills the companion objects
// later versions expect, sets the feed kind from the old extension switches and rewrites
// paragraph breaks. Each step runs once per library, because the library manager records the
// running version once the steps' changes are saved.
//
// Every step runs in the library's own context, one after another on the caller's thread, and
// none saves: the load saves them together, so that a failure leaves the library as it was and
// the steps run again at the next start.
class NVLLibraryVersionUpdateManager final : public LibraryVersionUpdating {
public:
    enum class Step { Update_4_2, Update_4_2_2, Update_4_5, Update_4_6, Update_4_6_1 };

    explicit NVLLibraryVersionUpdateManager(NVLLibraryManager& manager);

    // The steps a library last written by that version needs, in the order they run.
    static QList<Step> stepsForVersionNumber(const QString& versionNumber);

    // In the context of the manager's library.
    [[nodiscard]] nvl::Result<void>
    performUpdatesForVersionNumber(const QString& versionNumber, const QString& buildNumber,
                                   const QVersionNumber& operatingSystemVersion) override;
    [[nodiscard]] static nvl::Result<void> performSteps(const QList<Step>& steps, nvl::ManagedObjectContext* context);

    // WordPress companions of item defaults, item view settings and items.
    [[nodiscard]] static nvl::Result<void> updateForVersion_4_2(nvl::ManagedObjectContext* context);
    // One blank line between paragraphs in feeds edited with automatic line breaks or as rich text.
    [[nodiscard]] static nvl::Result<void> updateForVersion_4_2_2(nvl::ManagedObjectContext* context);
    // The feed kind from the extension switches.
    [[nodiscard]] static nvl::Result<void> updateForVersion_4_5(nvl::ManagedObjectContext* context);
    // Podcast Index for podcasts, transcript settings, Podcast Index item view settings.
    [[nodiscard]] static nvl::Result<void> updateForVersion_4_6(nvl::ManagedObjectContext* context);
    // WordPress item view settings.
    [[nodiscard]] static nvl::Result<void> updateForVersion_4_6_1(nvl::ManagedObjectContext* context);

private:
    NVLLibraryManager& m_manager;
};
