#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// The object model of a library written by the previous major version, read once for an import
// and never written back. Objects are plain records; references between them are shared pointers
// into the library's own lists, so one server serves every feed and upload that names it.

class NVLLegacyLibrary;
class NVLLegacyFolder;
class NVLLegacyFeedAttributes;

// Where the package reader and the archive reader meet: one object's values by key, as read
// from a package dictionary (after the escapes) or from an archived object. Every accessor checks
// the value's type and answers the default for a value of another type.
class NVLLegacyValues final {
public:
    enum class Form { Archive, Package };

    NVLLegacyValues(QVariantMap values, Form form, const NVLLegacyLibrary* library = nullptr);

    Form form() const { return m_form; }
    bool isArchive() const { return m_form == Form::Archive; }
    const NVLLegacyLibrary* library() const { return m_library; }
    const QVariantMap& values() const { return m_values; }

    bool contains(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    QString string(const QString& key) const;
    QUrl url(const QString& key) const;
    bool flag(const QString& key, bool absent = false) const;
    qint64 integer(const QString& key) const;
    QDateTime date(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;
    QVariantList list(const QString& key) const;
    // A value of the key that is itself an older object (an archived object or a dictionary).
    std::optional<NVLLegacyValues> object(const QString& key) const;
    static std::optional<NVLLegacyValues> objectFromValue(const QVariant& value, Form form,
                                                          const NVLLegacyLibrary* library);
    // An element of one of these values' lists (or any value met inside them) as an older object
    // of the same form and library. In an archive, a reference back to an object that was still
    // being decoded resolves through the archive's objects.
    std::optional<NVLLegacyValues> element(const QVariant& value) const;
    // The archive's root object, with the table that resolves references back into the archive.
    static std::optional<NVLLegacyValues> archiveRoot(const QVariant& root,
                                                      std::shared_ptr<const QHash<qint64, QVariant>> objects);
    // The archived class name, empty for a package dictionary.
    QString className() const { return m_className; }
    // The object's place in its archive; -1 for a package dictionary.
    qint64 archiveIndex() const { return m_archiveIndex; }

private:
    QVariantMap m_values;
    Form m_form;
    const NVLLegacyLibrary* m_library;
    QString m_className;
    qint64 m_archiveIndex = -1;
    std::shared_ptr<const QHash<qint64, QVariant>> m_archiveObjects;
};

class NVLLegacyLibraryObject {
public:
    virtual ~NVLLegacyLibraryObject() = default;

    QString libraryObjectIdentifier;

    // The escapes of the package form: "$NVNULL$" values become null, "$NVURL$ = " strings URLs.
    static QVariantMap dictionaryFromPropertyListSerialization(const QVariantMap& dictionary);
    static QVariantList arrayFromPropertyListSerialization(const QVariantList& array);
    static QUrl URLFromPropertyListSerialization(const QString& string);
    // The property-list file's top-level dictionary after the escapes; none when the file cannot
    // be read, does not parse, or holds no dictionary.
    static std::optional<QVariantMap> dictionaryFromPropertyListFileAtURL(const QUrl& url);

    void readIdentifier(const NVLLegacyValues& values);
};

class NVLLegacyServer : public NVLLegacyLibraryObject {
public:
    enum Protocol : quint64 {
        FTP = 0,
        SFTP = 1,
        FTPWithTLS = 2,
        MobileMe = 3,
        LocalFolder = 4,
        AmazonS3 = 5,
        WebDAV = 6
    };

    QUrl webAddress;
    QString userName;
    QString path;
    quint64 protocol = 0;
    bool savePassword = false;

    // FTP, SFTP and FTP over TLS.
    QString address;
    qint64 port = 0;
    bool usePassiveMode = false;
    bool useEPSV = false;
    bool useEPRT = false;
    bool reuseConnections = false;
    bool keepAlive = false;
    bool verifyPeerCertificate = false;
    bool usePasswordlessSSH = false;
    QString privateKeyFile;
    QString publicKeyFile;
    QString keysPassphrase;
    bool saveKeysPassphrase = false;
    // Amazon S3.
    QString bucket;
    QUrl customURL;
    bool generateSecureURLs = false;
    // WebDAV.
    QUrl addressURL;

    // The archived class ("NVFTPServer", ...) or the one the package's protocol selects.
    QString kind;

    // A local-folder server's folder: the file URL of its path.
    QUrl siteFolderURL() const;

    // Servers of a package are made by protocol; 3 and above 6 are refused (none).
    static std::shared_ptr<NVLLegacyServer> serverFromValues(const NVLLegacyValues& values);
};

class NVLLegacyFileUpload : public NVLLegacyLibraryObject {
public:
    QByteArray aliasData;
    QString lastKnownFilename;
    QString localFilename;
    std::shared_ptr<NVLLegacyServer> server;
    QString serverFilename;
    QString serverPath;
    QDateTime dateLastUploaded;
    bool uploadNextTime = false;
    // Enclosure uploads only.
    QString itemGUID;

    // The file URL of lastKnownFilename; alias data has no meaning on this system and is ignored.
    QUrl fileURL() const;

    static std::shared_ptr<NVLLegacyFileUpload> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyWeblog : public NVLLegacyLibraryObject {
public:
    quint64 weblogProtocol = 0;
    quint64 weblogSoftware = 0;
    QString name;
    QString blogID;
    QString userName;
    QUrl endpointURL;
    QUrl siteURL;
    bool savePassword = false;

    static std::shared_ptr<NVLLegacyWeblog> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyPingService : public NVLLegacyLibraryObject {
public:
    QString name;
    QUrl url;
    QString methodName;

    static std::shared_ptr<NVLLegacyPingService> fromValues(const NVLLegacyValues& values);
};

class NVLLegacySparkleSettings : public NVLLegacyLibraryObject {
public:
    quint64 frameworkVersion = 0;
    bool automaticallyGenerateEdDSASignatures = false;
    bool automaticallyGenerateDSASignatures = false;
    QString privateDSAKeyFilePath;

    static std::shared_ptr<NVLLegacySparkleSettings> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyTemplate : public NVLLegacyLibraryObject {
public:
    QString name;
    QString descriptionText;
    QString identifier;
    quint64 templateType = 0;
    // Set by the feed attributes that embed the template.
    const NVLLegacyFeedAttributes* feedAttributes = nullptr;
    // The 20 settings dictionaries by their property names.
    QHash<QString, QVariantMap> settings;

    static const QStringList& settingsDictionaryNames();
    QVariantMap dictionary(const QString& name) const { return settings.value(name); }

    static std::shared_ptr<NVLLegacyTemplate> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyFeedItemAttributes : public NVLLegacyLibraryObject {
public:
    QString itemGUID;
    std::shared_ptr<NVLLegacyFileUpload> enclosureUpload;
    std::shared_ptr<NVLLegacyFileUpload> iTunesImageUpload;
    QDateTime lastEdited;
    QDateTime lastPublished;
    QString originalMarkdownText;

    static std::shared_ptr<NVLLegacyFeedItemAttributes> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyFeedAttributes : public NVLLegacyLibraryObject {
public:
    QString name;
    QString filename;
    QUrl sourceURL;
    bool enablePodTrac = false;
    bool limitNumberOfItems = false;
    qint64 maxNumberOfItems = 0;
    quint64 editorTextFormat = 0;
    bool warnWhenItemTitleEmpty = false;
    bool warnWhenItemLinkEmpty = false;
    bool warnWhenItemDescriptionEmpty = false;
    std::shared_ptr<NVLLegacyTemplate> itemTemplate;
    QVariantMap otherViewSettings;
    bool showItemThumbnails = false;
    bool showItemPreviewInList = false;
    bool redirectEnclosureURLs = false;
    QUrl enclosuresRedirectURL;
    bool allowHTTPSEnclosureURLs = false;
    bool includeSchemeInRedirectedURLs = false;
    std::shared_ptr<NVLLegacyServer> server;
    std::shared_ptr<NVLLegacyServer> imagesServer;
    std::shared_ptr<NVLLegacyServer> enclosuresServer;
    QString serverPath;
    QString serverFilename;
    QString imagesPath;
    QString enclosuresPath;
    std::shared_ptr<NVLLegacyWeblog> weblog;
    QList<std::shared_ptr<NVLLegacyPingService>> pingServices;
    QDateTime lastPublished;
    QDateTime lastReloaded;
    bool showPublishConfirmation = false;
    bool showItemPublicationStatus = false;
    bool updateSourceURLWhenPublishing = false;
    qint32 publishFutureItemsAction = 0;
    QList<std::shared_ptr<NVLLegacyFeedItemAttributes>> itemAttributes;
    QUrl postPublishingScriptURL;
    bool includeOrderTag = false;
    std::shared_ptr<NVLLegacySparkleSettings> sparkleSettings;

    static std::shared_ptr<NVLLegacyFeedAttributes> fromValues(const NVLLegacyValues& values);
};

class NVLLegacyFolderItem : public NVLLegacyLibraryObject {
public:
    QString identifier;
    // Set by the folder that holds the item.
    const NVLLegacyFolder* parentFolder = nullptr;

    virtual bool isFolder() const = 0;
    bool isFeed() const { return !isFolder(); }
    virtual QString name() const = 0;
};

class NVLLegacyFeed final : public NVLLegacyFolderItem {
public:
    QString title;
    std::shared_ptr<NVLLegacyFeedAttributes> feedAttributes = std::make_shared<NVLLegacyFeedAttributes>();

    bool isFolder() const override { return false; }
    // The attributes' name when not empty, else the title.
    QString name() const override;
    // The feed's XML file: the parent folder's folderURL with the attributes' filename; empty when
    // a part is empty or is no plain file name.
    QUrl fileURL(const QUrl& feedsFolderURL) const;
    // The feed's data folder inside the package's "Feed Data" folder.
    QUrl libraryFileURL(const QUrl& feedDataFolderURL) const;
    // Reads "Feed Attributes" and the "Item Attributes" folder of the data folder; missing parts
    // leave the defaults.
    void readFromURL(const QUrl& dataFolderURL, const NVLLegacyLibrary* library);
};

class NVLLegacyFolder final : public NVLLegacyFolderItem {
public:
    QString folderName;
    bool expanded = false;
    QList<std::shared_ptr<NVLLegacyFolderItem>> items;

    bool isFolder() const override { return true; }
    QString name() const override { return folderName; }
    // The root folder's is the feeds folder; any other folder's is its parent's with its name
    // appended. Empty when a name is empty or is no plain file name.
    QUrl folderURL(const QUrl& feedsFolderURL) const;
    QList<const NVLLegacyFeed*> allFeeds() const;

    // Package form: reads the folder dictionary; feeds read their data folders below
    // feedDataFolderURL.
    void readPackageDictionary(const QVariantMap& dictionary, const NVLLegacyLibrary* library,
                               const QUrl& feedDataFolderURL);
    // Archive form. A folder that holds itself or appears twice in the tree is an error; seen
    // gathers the folders read so far.
    [[nodiscard]] nvl::Result<void> readArchive(const NVLLegacyValues& values, QSet<qint64>* seen = nullptr);
};

class NVLLegacyLibrary final : public NVLLegacyLibraryObject {
public:
    static constexpr qint64 MinimumLibraryVersion = 200;

    QList<std::shared_ptr<NVLLegacyServer>> servers;
    QList<std::shared_ptr<NVLLegacyWeblog>> weblogs;
    QList<std::shared_ptr<NVLLegacyPingService>> pingServices;
    QList<std::shared_ptr<NVLLegacyTemplate>> templates;
    std::shared_ptr<NVLLegacyFolder> rootFolder = std::make_shared<NVLLegacyFolder>();

    std::shared_ptr<NVLLegacyServer> serverWithIdentifier(const QString& identifier) const;
    std::shared_ptr<NVLLegacyWeblog> weblogWithIdentifier(const QString& identifier) const;
    std::shared_ptr<NVLLegacyPingService> pingServiceWithIdentifier(const QString& identifier) const;
    std::shared_ptr<NVLLegacyTemplate> templateWithLibraryObjectIdentifier(const QString& identifier) const;

    // The package's "Library.nvlibdata"; feeds read their data below feedDataFolderURL.
    [[nodiscard]] nvl::Result<void> readFromURL(const QUrl& dataFileURL, const QUrl& feedDataFolderURL);
    // The root object of a version 2 archive.
    [[nodiscard]] nvl::Result<void> readArchive(const NVLLegacyValues& values);
};

// True when name can stand as one path component: not empty, no "/", not "." or "..".
bool NVLLegacyIsPlainFileName(const QString& name);
