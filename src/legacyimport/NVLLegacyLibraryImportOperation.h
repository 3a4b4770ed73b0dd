#pragma once

#include "legacyimport/NVLLegacyLibraryManager.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class LibraryAccess;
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
    // cancels the import, unless leavesOutRefusedFiles() answers true.
    virtual bool allowAccessOutsideLibrary(const QUrl& url, bool isFolder) = 0;
    // True: a refused file or folder is left out (its upload, or its feed when the feed's own file
    // lies outside) and the rest is imported; the left-out ones are listed by leftOutURLs().
    virtual bool leavesOutRefusedFiles() const { return false; }
    // A feed's XML file is a link whose target is gone: go on without the feed?
    virtual bool continueWithoutMissingFeed(const QString& feedName) = 0;

    // The same two questions as the import asks them: on the main thread, answered through the
    // completion, once, whenever the user has answered (the import waits on its own thread). By
    // default the synchronous answer at once.
    using Answer = std::function<void(bool yes)>;
    virtual void askToAllowAccessOutsideLibrary(const QUrl& url, bool isFolder, Answer answer)
    {
        answer(allowAccessOutsideLibrary(url, isFolder));
    }
    virtual void askToContinueWithoutMissingFeed(const QString& feedName, Answer answer)
    {
        answer(continueWithoutMissingFeed(feedName));
    }
};

// The state of a running import for the import window; changed on the main queue only.
struct NVLLegacyLibraryImportProgress {
    qint64 totalUnitCount = -1; // unknown
    qint64 completedUnitCount = 0;
    QString localizedDescription;
    QString localizedAdditionalDescription;
};

// Imports a library of the previous major version into the current library: loads it, asks
// about files outside its folder, rebuilds the folder tree with one new feed per older feed read
// from its XML file, maps the older settings, servers, weblog, ping services and pending uploads
// onto it, and saves the context once. Nothing is saved unless the whole import succeeds.
//
// Added to an operation queue it runs the import inside the context's perform-and-wait, asks the
// delegate and changes the progress on the main queue (waiting for each), and after every end adds
// to the main queue the sweep that recounts the publishing status of the main library's top-level
// feeds. The questions are answered synchronously, so the operation waits for them instead of
// returning from start() while one is open.
class NVLLegacyLibraryImportOperation final : public nvl::Operation {
    Q_OBJECT

public:
    static inline const QString ErrorDomain = QStringLiteral("NVLLegacyLibraryImportOperation");

    // context is where the import builds (a background context of the library); library is the
    // library object in it.
    NVLLegacyLibraryImportOperation(QUrl libraryFileURL, nvl::ManagedObjectContext* context, NVLLibrary* library);
    ~NVLLegacyLibraryImportOperation() override;

    // An operation on a new background context of that library, which it owns; none when no library
    // is loaded.
    static std::shared_ptr<NVLLegacyLibraryImportOperation> importOperationForLibraryFileURL(const QUrl& url,
                                                                                             LibraryAccess& access);

    const QUrl& libraryFileURL() const { return m_libraryFileURL; }
    // Read on the main thread.
    const NVLLegacyLibraryImportProgress& progress() const { return m_progress; }
    // The error the queued import finished with; none after success and after cancellation.
    const std::optional<nvl::Error>& operationError() const { return m_operationError; }
    // The library of the main context, whose top-level feeds the sweep after the end visits; the
    // shared manager's library when none is set.
    void setMainLibrary(NVLLibrary* library) { m_mainLibrary = library; }

    void setDelegate(NVLLegacyLibraryImportDelegate* delegate) { m_delegate = delegate; }
    // The older preferences come from a property-list file (the older defaults domain); none
    // imports no preferences.
    void setPreferencesFileURL(const QUrl& url) { m_preferencesFileURL = url; }

    // Runs the whole import; an error leaves the library store as it was. A cancelled import
    // answers success with isCancelled() set and saves nothing.
    [[nodiscard]] nvl::Result<void> run();
    const QSet<nvl::ManagedObjectID>& importedFeedObjectIDs() const { return m_importedFeedObjectIDs; }
    // The refused files and folders outside the older library that were left out, in the order
    // they were asked about.
    const QList<QUrl>& leftOutURLs() const { return m_leftOutURLs; }

    // Copies the older preferences of the file's dictionary into defaults.
    static void importLegacyPreferences(const QVariantMap& olderPreferences, nvl::UserDefaults& defaults);

    // Copies the dictionary's values into the object's attributes (own and inherited), each under
    // the map's older key or its own name; values of another type are passed over, strings
    // become URLs for URL attributes. Identifiers and bookkeeping attributes are never set.
    static void setValuesForLibraryObject(nvl::ManagedObject* object, const QVariantMap& dictionary,
                                          const QHash<QString, QString>& keyMapping = {});
    static void updateServer(NVLServer* server, const NVLLegacyServer& legacyServer);

Q_SIGNALS:
    // Emitted on the main thread whenever progress() changes.
    void progressChanged();

protected:
    void main() override;

private:
    // Runs fn on the main queue and waits for it (at once on the GUI thread).
    static void onMainQueue(const std::function<void()>& fn);
    // Asks on the main queue and waits here for the answer; no when the import is cancelled first.
    bool askOnMainQueue(const std::function<void(NVLLegacyLibraryImportDelegate::Answer answer)>& ask);
    void setAdditionalDescription(const QString& text);
    void sweepPublishingStatus();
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
    QList<QUrl> m_leftOutURLs;
    QSet<nvl::ManagedObjectID> m_importedFeedObjectIDs;
    NVLLegacyLibraryImportProgress m_progress;
    std::optional<nvl::Error> m_operationError;
    NVLLibrary* m_mainLibrary = nullptr;
    std::unique_ptr<nvl::ManagedObjectContext> m_ownedContext;
};
