#pragma once

#include "legacyimport/NVLLegacyLibraryManager.h"

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QSet>
#include <QUrl>

class NVLFeed;
class NVLFolder;
class NVLLibrary;
class NVLServer;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// The questions an import asks its user.
class NVLLegacyLibraryImportDelegate {
public:
    virtual ~NVLLegacyLibraryImportDelegate() = default;
    // A file or folder the older library names outside its own folder: may it be read? A refusal
    // cancels the import.
    virtual bool allowAccessOutsideLibrary(const QUrl& url, bool isFolder) = 0;
    // A feed's XML file is a link whose target is gone: go on without the feed?
    virtual bool continueWithoutMissingFeed(const QString& feedName) = 0;
};

// Imports a library of the previous major version into the current library: loads it, asks
// about files outside its folder, rebuilds the folder tree with one new feed per older feed read
// from its XML file, maps the older settings, servers, weblog, ping services and pending uploads
// onto it, and saves the context once. Nothing is saved unless the whole import succeeds.
class NVLLegacyLibraryImportOperation final {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLLegacyLibraryImportOperation");

    // context is where the import builds (a background context of the library); library is the
    // library object in it.
    NVLLegacyLibraryImportOperation(QUrl libraryFileURL, nvl::ManagedObjectContext* context, NVLLibrary* library);

    void setDelegate(NVLLegacyLibraryImportDelegate* delegate) { m_delegate = delegate; }
    // The older preferences come from a property-list file (the older defaults domain); none
    // imports no preferences.
    void setPreferencesFileURL(const QUrl& url) { m_preferencesFileURL = url; }

    // Runs the whole import; an error leaves the library store as it was. A cancelled import
    // answers success with isCancelled() set and saves nothing.
    [[nodiscard]] nvl::Result<void> run();
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    const QSet<nvl::ManagedObjectID>& importedFeedObjectIDs() const { return m_importedFeedObjectIDs; }

    // Copies the older preferences of the file's dictionary into defaults.
    static void importLegacyPreferences(const QVariantMap& olderPreferences, nvl::UserDefaults& defaults);

    // Copies the dictionary's values into the object's attributes (own and inherited), each under
    // the map's older key or its own name; values of another type are passed over, strings
    // become URLs for URL attributes. Identifiers and bookkeeping attributes are never set.
    static void setValuesForLibraryObject(nvl::ManagedObject* object, const QVariantMap& dictionary,
                                          const QHash<QString, QString>& keyMapping = {});
    static void updateServer(NVLServer* server, const NVLLegacyServer& legacyServer);

private:
    [[nodiscard]] nvl::Result<void> collectPermissions();
    bool needsPermission(const QUrl& url) const;
    [[nodiscard]] nvl::Result<void> importLegacyFolder(const NVLLegacyFolder& legacyFolder, NVLFolder* folder);
    [[nodiscard]] nvl::Result<void> importLegacyFeed(const NVLLegacyFeed& legacyFeed, NVLFolder* folder);
    void importLegacyFeedData(const NVLLegacyFeed& legacyFeed, NVLFeed* feed);
    void importTemplate(const NVLLegacyTemplate* itemTemplate, NVLFeed* feed);
    void importSettings(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed);
    void importDestinations(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed);
    void importUploads(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed);
    bool isReadable(const QUrl& url) const;
    void finish();

    QUrl m_libraryFileURL;
    nvl::ManagedObjectContext* m_context;
    NVLLibrary* m_library;
    NVLLegacyLibraryImportDelegate* m_delegate = nullptr;
    QUrl m_preferencesFileURL;
    NVLLegacyLibraryManager m_manager;
    QSet<QString> m_allowedPaths;
    QSet<nvl::ManagedObjectID> m_importedFeedObjectIDs;
    bool m_cancelled = false;
};
