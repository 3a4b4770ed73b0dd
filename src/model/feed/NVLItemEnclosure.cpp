/*
 * Keeps the media or download file attached to a feed item: its address, MIME type and length,
 * read from and written to the "enclosure" element or taken from a local file. A pending upload
 * overrides the stored address in url(), and publishing, type guessing, validation and the
 * previews all start from that method. Feed settings are reached through the item and may be
 * absent, so the code tests for null along the way. validate() stores its findings as errors,
 * which in turn decide whether the editor boxes show; the key-value methods at the end publish the
 * computed properties and what they depend on.
 */
#include "model/feed/NVLItemEnclosure.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/FeedExtensionElements.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feed/URLExtensions.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

namespace {

// These names serve as the XML attribute names, as the property keys and as the keys of the error
// map, so changing one changes all three.
const QString UrlKey = QStringLiteral("url");
const QString TypeKey = QStringLiteral("type");
const QString LengthKey = QStringLiteral("length");
const QString DefaultMIMEType = QStringLiteral("application/octet-stream");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

bool strictPodcastValidation(const nvl::ManagedObject* libraryObject)
{
    return NVLLibraryServices::defaultsFor(libraryObject).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"));
}

// Null while the enclosure has no item or the item no feed. The two settings helpers below pass
// that null on, so their callers test only the final pointer.
NVLFeed* feedOf(const NVLItemEnclosure* enclosure)
{
    const NVLFeedItem* item = enclosure->item();
    return item ? item->feed() : nullptr;
}

NVLFeedSettings* feedSettingsOf(const NVLItemEnclosure* enclosure)
{
    const NVLFeed* feed = feedOf(enclosure);
    return feed ? feed->settings() : nullptr;
}

NVLFeedPublishingSettings* publishingSettingsOf(const NVLItemEnclosure* enclosure)
{
    const NVLFeed* feed = feedOf(enclosure);
    return feed ? feed->publishingSettings() : nullptr;
}

bool isPodcastFeed(const NVLItemEnclosure* enclosure)
{
    const NVLFeedSettings* settings = feedSettingsOf(enclosure);
    return settings && settings->usePodcastsExtension();
}

// Only what the name tells, as a file manager would: content sniffing would call an unknown
// binary file text.
QMimeType mimeTypeForFileName(const QString& fileName)
{
    return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
}

// An unregistered name gives an invalid type, which inherits from nothing.
bool inheritsFrom(const QMimeType& type, const QString& ancestor)
{
    return type.isValid() && (type.name() == ancestor || type.inherits(ancestor));
}

nvl::Error fileError(int code, const char* text, const QUrl& fileURL)
{
    // The text doubles as the translation key. Only some texts have a place for the file name, and
    // QString::arg warns when it finds no marker to replace.
    QString description = translated(text);
    if (description.contains(QStringLiteral("%1"))) {
        description = description.arg(QFileInfo(fileURL.toLocalFile()).fileName());
    }
    nvl::Error error(nvl::ErrorDomain::Cocoa, code, description);
    error.setUserInfoValue(nvl::ErrorKey::URL, fileURL);
    if (fileURL.isLocalFile()) {
        error.setUserInfoValue(nvl::ErrorKey::FilePath, fileURL.toLocalFile());
    }
    return error;
}

} // namespace

const QSet<QString>& NVLItemEnclosure::applePodcastsMIMETypes()
{
    static const QSet<QString> types{QStringLiteral("audio/x-m4a"),     QStringLiteral("audio/mpeg"),
                                     QStringLiteral("video/quicktime"), QStringLiteral("video/mp4"),
                                     QStringLiteral("video/x-m4v"),     QStringLiteral("application/pdf")};
    return types;
}

// The keys are lower case. An unlisted extension gives an empty string, which both callers take as
// the sign to look further.
QString NVLItemEnclosure::preferredMIMETypeForFileExtension(const QString& extension)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/x-m4a")},
        {QStringLiteral("m4b"), QStringLiteral("audio/x-m4b")},
        {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
    };
    return types.value(extension);
}

namespace {

// What appcasts and podcasts carry besides media: updates as archives, disk images, installers and
// deltas, and books (PDF stands in the media table). Keyed by the lower-case extension, the
// two-part ones of compressed tar files too.
const QHash<QString, QString>& downloadMIMETypes()
{
    static const QHash<QString, QString> types{
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("dmg"), QStringLiteral("application/x-apple-diskimage")},
        {QStringLiteral("pkg"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("mpkg"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("delta"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("tar.gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("tgz"), QStringLiteral("application/gzip")},
        {QStringLiteral("gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("tar.bz2"), QStringLiteral("application/x-bzip2")},
        {QStringLiteral("tbz2"), QStringLiteral("application/x-bzip2")},
        {QStringLiteral("bz2"), QStringLiteral("application/x-bzip2")},
        {QStringLiteral("tar.xz"), QStringLiteral("application/x-xz")},
        {QStringLiteral("txz"), QStringLiteral("application/x-xz")},
        {QStringLiteral("xz"), QStringLiteral("application/x-xz")},
        {QStringLiteral("tar"), QStringLiteral("application/x-tar")},
        {QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")},
        {QStringLiteral("deb"), QStringLiteral("application/vnd.debian.binary-package")},
        {QStringLiteral("rpm"), QStringLiteral("application/x-rpm")},
        {QStringLiteral("appimage"), QStringLiteral("application/vnd.appimage")},
        {QStringLiteral("snap"), QStringLiteral("application/vnd.snap")},
        {QStringLiteral("flatpak"), QStringLiteral("application/vnd.flatpak")},
        {QStringLiteral("apk"), QStringLiteral("application/vnd.android.package-archive")},
        {QStringLiteral("exe"), QStringLiteral("application/vnd.microsoft.portable-executable")},
        {QStringLiteral("msi"), QStringLiteral("application/x-msi")},
        {QStringLiteral("epub"), QStringLiteral("application/epub+zip")},
        {QStringLiteral("mobi"), QStringLiteral("application/x-mobipocket-ebook")},
    };
    return types;
}

// The extension of a file name in lower case, with the tar file's part for ".tar.gz" and alike.
QString downloadExtension(const QUrl& url, const QString& extension)
{
    // Compared in lower case, as the table's keys are written. Slashes at the end are dropped so
    // that "/files/App.tar.gz/" still ends in its extension.
    QString path = url.path().toLower();
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    // For "/files/App-1.2.tar.gz" the extension passed in is "gz"; the path ends in ".tar.gz", so
    // the answer is "tar.gz". For "/files/notes.gz" it stays "gz".
    const QString tarExtension = QStringLiteral("tar.") + extension;
    return path.endsWith(u'.' + tarExtension) && !path.endsWith(u'/' + tarExtension) ? tarExtension : extension;
}

} // namespace

// Only names of files: a script's or a page's type ("get.php?id=7", "episode.html") would claim
// the enclosure is something it is not, and directories refuse it.
QString NVLItemEnclosure::mimeTypeForEnclosureURL(const QUrl& url)
{
    const QString extension = URLExtensions::pathExtension(url).toLower();
    if (extension.isEmpty()) {
        return {};
    }
    // The fixed table goes ahead of the MIME database, whose name for the same extension can
    // differ between systems: "m4a" has to come out as "audio/x-m4a", the spelling
    // applePodcastsMIMETypes() contains.
    if (QString preferred = preferredMIMETypeForFileExtension(extension); !preferred.isEmpty()) {
        return preferred;
    }
    // Archives and installers have to be found here, because the database lookup below lets only
    // audio, video and image types through.
    if (QString download = downloadMIMETypes().value(downloadExtension(url, extension)); !download.isEmpty()) {
        return download;
    }
    // A made-up name with only the extension keeps the rest of the address out of the lookup.
    // "ogg" is looked up as "file.ogg" and gives an audio type; "html" gives a text type, which
    // the media test turns into an empty answer. The database's default type means the extension
    // is unknown.
    const QMimeType byName = mimeTypeForFileName(QStringLiteral("file.") + extension);
    if (!byName.isValid() || byName.isDefault()) {
        return {};
    }
    const QString name = byName.name();
    const bool media = name.startsWith(QLatin1StringView("audio/")) || name.startsWith(QLatin1StringView("video/")) ||
                       name.startsWith(QLatin1StringView("image/"));
    return media ? name : QString();
}

nvl::Result<void> NVLItemEnclosure::readFromXMLElement(const nvl::XMLElement& element)
{
    // The PodTrac prefix stays as written: whether the feed measures through it, and so whether
    // the library keeps the plain media URL, the feed reader decides once it has seen every
    // enclosure of the document. The user's own redirect prefix comes off while the feed puts it
    // back.
    QUrl address = FeedElementURLs::enclosureURLWithString(element.attributeValue(UrlKey));
    // Without a feed there are no publishing settings, and the address is kept exactly as read.
    if (!address.isEmpty() && !URLExtensions::isPodTracURL(address)) {
        const NVLFeedPublishingSettings* publishing = publishingSettingsOf(this);
        if (publishing && publishing->redirectEnclosureURLs() && !publishing->enclosureRedirectURL().isEmpty()) {
            address = URLExtensions::URLWithoutRedirectURL(address, publishing->enclosureRedirectURL());
        }
    }
    // The base class's setter stores the value directly, without going through this class's own
    // setter and its undo manager. The same holds for the length and the type below.
    NVLItemEnclosureAccessors::setUrl(address);

    bool isNumber = false;
    // Text that is no whole number, or one too large for 64 bits, is stored as 0: " 1024 " gives
    // 1024, while "1,024" and a missing attribute give 0.
    const qint64 bytes = element.attributeValue(LengthKey).trimmed().toLongLong(&isNumber);
    NVLItemEnclosureAccessors::setLength(isNumber ? bytes : 0);
    // Without a type of its own the enclosure takes the type its file name names; with none, the
    // type stays empty for validation to report (reading sends no request to find out).
    const QString typeValue = element.attributeValue(TypeKey).trimmed();
    QString guessed;
    if (typeValue.isEmpty() && !address.isEmpty()) {
        // Guessed from the address after the redirect prefix came off.
        guessed = mimeTypeForEnclosureURL(address);
    }
    if (!guessed.isEmpty()) {
        NVLItemEnclosureAccessors::setType(guessed);
    } else {
        // A blank attribute says no more than a missing one, and reads back the same after writing.
        NVLItemEnclosureAccessors::setType(typeValue.isEmpty() ? QString() : element.attributeValue(TypeKey));
    }

    const QList<nvl::XMLNode> attributes = element.attributes();
    const bool hasAppcastAttributes = std::any_of(attributes.begin(), attributes.end(), [](const nvl::XMLNode& node) {
        return node.name().startsWith(QLatin1String("sparkle"));
    });
    // An element without such attributes leaves an existing companion untouched; it is not cleared
    // here. prepareForReload is what resets it.
    if (hasAppcastAttributes) {
        // The companion there is reads the element: versions the element lacks stay as they were.
        if (NVLSparkleItemEnclosure* existing = sparkleEnclosure()) {
            (void)existing->readFromXMLElement(element); // never fails
        } else {
            auto appcastEnclosure =
                NVLSparkleItemEnclosure::sparkleItemEnclosureFromXMLElement(element, managedObjectContext(), this);
            // A companion that cannot be made leaves the enclosure without one, and reading goes
            // on.
            setSparkleEnclosure(appcastEnclosure ? *appcastEnclosure : nullptr);
        }
    }

    // The feed names another file than the one waiting to go up: the enclosure is a manual one.
    // The upload's own file behind the measurement prefix is no other file.
    const QUrl mediaAddress =
        URLExtensions::isPodTracURL(address) ? URLExtensions::URLWithoutPodTracRedirect(address) : address;
    // An element without an address says nothing about the file, so a waiting upload survives it.
    // Otherwise the upload stays only if its server address equals the address as read or the one
    // without the measurement prefix.
    if (NVLItemEnclosureUpload* fileUpload = upload(); fileUpload && !address.isEmpty() &&
                                                       fileUpload->serverFileURL() != address &&
                                                       fileUpload->serverFileURL() != mediaAddress) {
        // Detached before it is deleted, so that the enclosure does not refer to a deleted object
        // in between.
        setUpload(nullptr);
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(fileUpload);
    }
    // Reading does not fail: a missing address, length or type is stored as such and left for
    // validate() to judge.
    return nvl::ok();
}

// Finds both settings through the item. When there is no feed they are null, and the element then
// carries the plain address and no appcast attributes.
void NVLItemEnclosure::writeToElement(nvl::XMLElement& element)
{
    writeToElement(element, feedSettingsOf(this), publishingSettingsOf(this));
}

void NVLItemEnclosure::writeToElement(nvl::XMLElement& element, const NVLFeedSettings* settings,
                                      const NVLFeedPublishingSettings* publishing)
{
    // RSS requires the type, and directories refuse an empty one: without one the enclosure is
    // left out, as without a URL, and the item's validation says what is missing.
    const QUrl address = urlToPublish(publishing);
    if (address.isEmpty()) {
        return;
    }
    const QString mimeType = typeToPublish();
    if (mimeType.isEmpty()) {
        return;
    }
    // Built in place under the item: no owner of its own to create and merge.
    nvl::XMLElement enclosure = element.addChildElement(QStringLiteral("enclosure"));
    enclosure.setUsesCompactEmptyForm(true);
    enclosure.setAttribute(UrlKey, FeedElementURLs::absoluteString(address));
    enclosure.setAttribute(LengthKey, QString::number(length()));
    enclosure.setAttribute(TypeKey, mimeType);
    // The companion stays in the store while the extension is switched off; the switch only
    // decides whether it is written. Missing settings count as off.
    if (NVLSparkleItemEnclosure* appcastEnclosure = sparkleEnclosure();
        appcastEnclosure && settings && settings->useSparkleExtension()) {
        appcastEnclosure->writeToElement(enclosure);
    }
}

// Clears the attributes ahead of a new reading, the companion's included, since readFromXMLElement
// leaves whatever the new element does not mention on the companion. The upload is not touched:
// reading decides itself whether it still fits.
void NVLItemEnclosure::prepareForReload()
{
    setAllAttributesToInitialDefaultValues();
    if (NVLSparkleItemEnclosure* appcastEnclosure = sparkleEnclosure()) {
        appcastEnclosure->prepareForReload();
    }
}

// While an upload is due, its server address stands in for the stored one, even if that address is
// still empty. Once uploadNextTime is off, the stored address counts again.
QUrl NVLItemEnclosure::url() const
{
    if (const NVLItemEnclosureUpload* fileUpload = upload(); fileUpload && fileUpload->uploadNextTime()) {
        return fileUpload->serverFileURL();
    }
    return storedURL();
}

QUrl NVLItemEnclosure::urlToPublish() const
{
    return urlToPublish(publishingSettingsOf(this));
}

// At most one prefix is applied, and PodTrac wins over the user's own redirect. An empty address
// stays empty instead of becoming a bare prefix, which lets writeToElement leave the enclosure
// out.
QUrl NVLItemEnclosure::urlToPublish(const NVLFeedPublishingSettings* publishing) const
{
    const QUrl address = url();
    if (address.isEmpty() || !publishing) {
        return address;
    }
    if (publishing->enablePodTracRedirects()) {
        return URLExtensions::URLWithPodTracRedirect(address);
    }
    if (publishing->redirectEnclosureURLs() && !publishing->enclosureRedirectURL().isEmpty()) {
        return URLExtensions::URLWithRedirectURL(address, publishing->enclosureRedirectURL(),
                                                 publishing->includeSchemeInEnclosureRedirectURLQuery());
    }
    return address;
}

// A type of blanks only counts as none, while any other is returned as stored, untrimmed. The
// guess uses url() and not urlToPublish(), so a redirect prefix has no influence on it.
QString NVLItemEnclosure::typeToPublish() const
{
    if (const QString stored = type(); !stored.trimmed().isEmpty()) {
        return stored;
    }
    return mimeTypeForEnclosureURL(url());
}

// Answers a MIME type name from the best source there is: the local file waiting behind the
// upload, then the extension in the address, then the stored type. A local file that has been
// moved or deleted is passed over.
QString NVLItemEnclosure::typeIdentifier() const
{
    if (const NVLItemEnclosureUpload* fileUpload = upload()) {
        const QUrl fileURL = fileUpload->fileURL().toUrl();
        if (fileURL.isLocalFile() && QFileInfo::exists(fileURL.toLocalFile())) {
            return mimeTypeForFileName(fileURL.toLocalFile()).name();
        }
    }
    const QUrl address = url();
    // Any extension settles the matter here, even against the stored type: an unknown one gives
    // the database's default type. The stored type is consulted only for addresses without an
    // extension, such as "/download/42".
    if (!URLExtensions::pathExtension(address).isEmpty()) {
        return mimeTypeForFileName(URLExtensions::pathExtension(address).prepend(QStringLiteral("file."))).name();
    }
    if (!type().isEmpty()) {
        const QMimeType mimeType = QMimeDatabase().mimeTypeForName(type());
        // A registered alias is turned into the database's main name for it; a type the database
        // does not know is returned as it stands.
        return mimeType.isValid() ? mimeType.name() : type();
    }
    return {};
}

bool NVLItemEnclosure::isVideoEnclosureFile() const
{
    const QString identifier = typeIdentifier();
    if (identifier.isEmpty()) {
        return false;
    }
    const QMimeType mimeType = QMimeDatabase().mimeTypeForName(identifier);
    if (identifier.startsWith(QLatin1String("video/"))) {
        return true;
    }
    // Also accepts a type registered under another prefix that derives from a video type.
    const QStringList ancestors = mimeType.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString& ancestor) { return ancestor.startsWith(QLatin1String("video/")); });
}

bool NVLItemEnclosure::isPDFEnclosureFile() const
{
    const QString identifier = typeIdentifier();
    return !identifier.isEmpty() &&
           inheritsFrom(QMimeDatabase().mimeTypeForName(identifier), QStringLiteral("application/pdf"));
}

// Needs both a listed extension and a listed type. "episode.mp3" without a type passes, because
// typeToPublish() gives "audio/mpeg"; the same file with the type "audio/mp3" does not. Without an
// address there is nothing to object to.
bool NVLItemEnclosure::isValidForApplePodcasts() const
{
    static const QSet<QString> extensions{QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("mov"),
                                          QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("pdf")};
    const QUrl address = url();
    if (address.isEmpty()) {
        return true;
    }
    return extensions.contains(URLExtensions::pathExtension(address).toLower()) &&
           applePodcastsMIMETypes().contains(typeToPublish());
}

// Makes a local file the enclosure's content: checks it, attaches or updates the upload, then sets
// address, type and length. Everything that can be refused is refused before an attribute changes,
// so an error leaves the enclosure as it was.
nvl::Result<void> NVLItemEnclosure::updateEnclosureFromFileURL(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return nvl::Unexpected(fileError(nvl::CocoaError::FileReadUnknown, "The file could not be read.", fileURL));
    }
    const QFileInfo file(fileURL.toLocalFile());
    if (!file.exists()) {
        return nvl::Unexpected(fileError(nvl::CocoaError::FileReadNoSuchFile,
                                         "The file “%1” couldn’t be opened because there is no such file.", fileURL));
    }
    // Asked before isDir: a bundle is a directory too and would otherwise get the message for
    // folders.
    if (file.isBundle()) {
        return nvl::Unexpected(
            nvl::Error(ErrorDomain, FilePackageError, translated("File packages cannot be uploaded.")));
    }
    if (file.isDir()) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, FolderError, translated("Folders cannot be uploaded.")));
    }
    // A FIFO, socket or device would block whoever reads it next (the probe, a publish).
    if (!file.isFile()) {
        return nvl::Unexpected(fileError(nvl::CocoaError::FileReadUnknown, "The file could not be read.", fileURL));
    }

    // A signature covers the bytes it was made from: another file, another length or the same file
    // written again since it was taken leaves the appcast signatures without their file.
    NVLItemEnclosureUpload* fileUpload = upload();
    // Taken before anything below changes, because url() depends on the upload, which is about to
    // be attached or altered. The signature test at the end compares against these values.
    const QUrl previousURL = url();
    const qint64 previousLength = length();
    const QDateTime recorded = fileUpload ? fileUpload->dateFileModified() : QDateTime();
    // A recorded date of 10:00 and a file last written at 10:05 make this false even when the path
    // is the same. An upload without a recorded date is judged by its path alone. Without an
    // upload there is nothing to compare with, so address and length decide at the end.
    const bool sameFile = fileUpload ? fileUpload->localFileURL() == fileURL &&
                                           (!recorded.isValid() || recorded == file.lastModified().toUTC())
                                     : true;
    if (!fileUpload) {
        auto inserted = managedObjectContext()->insertNewObject(NVLItemEnclosureUpload::entityName());
        // Returning here is harmless to the enclosure: no upload has been attached and no value
        // set.
        if (!inserted) {
            return nvl::Unexpected(inserted.error());
        }
        fileUpload = static_cast<NVLItemEnclosureUpload*>(*inserted);
        setUpload(fileUpload);
    }
    // The upload's own setter records the file as chosen by the user on this machine.
    if (fileUpload->localFileURL() != fileURL) {
        fileUpload->setFileURL(fileURL);
        // From here on url() answers the upload's server address.
        fileUpload->setUploadNextTime(true);
    } else {
        if (!sameFile) {
            // Written again: from now on compared with this writing.
            fileUpload->setDateFileModified(file.lastModified().toUTC());
        }
        // The same file taken again goes up again when it is not what was sent: the feed is about
        // to announce its length.
        fileUpload->markForUploadWhenChangedSinceUpload();
    }

    // Unlike mimeTypeForEnclosureURL, this always ends with a type: first the fixed table, then
    // whatever the database says for the name, media or not, and the general binary type when
    // neither knows it.
    QString mimeType = preferredMIMETypeForFileExtension(URLExtensions::pathExtension(file.fileName()));
    if (mimeType.isEmpty()) {
        const QMimeType contentType = mimeTypeForFileName(file.fileName());
        mimeType = contentType.isValid() && !contentType.isDefault() ? contentType.name() : DefaultMIMEType;
    }
    // Stored too, although url() takes it from the upload for now: when the upload is no longer
    // due, url() falls back to the stored address.
    NVLItemEnclosureAccessors::setUrl(fileUpload->serverFileURL());
    NVLItemEnclosureAccessors::setType(mimeType);
    NVLItemEnclosureAccessors::setLength(file.size());
    // A file written again under the same path and with the same size still loses its signatures,
    // through its new date. They stay when a file is first attached to a manual enclosure and
    // neither the address nor the length changes, for example 5,000 bytes before and after.
    if (NVLSparkleItemEnclosure* appcast = sparkleEnclosure();
        appcast && (!sameFile || url() != previousURL || file.size() != previousLength)) {
        appcast->clearSignatures();
    }
    return nvl::ok();
}

// Collects messages in a map keyed by attribute, with the maps of the upload and the appcast
// companion nested under their own keys. One key holds one message, so a later insert replaces an
// earlier one, and the order of the checks decides which message is shown.
bool NVLItemEnclosure::validate()
{
    QVariantMap errors;
    const NVLFeedSettings* settings = feedSettingsOf(this);
    const bool strict = strictPodcastValidation(this);

    // With an upload attached, the upload is validated in place of the address, type and length;
    // the checks in the other branch are for manual enclosures.
    if (NVLItemEnclosureUpload* fileUpload = upload()) {
        QVariantMap uploadErrors;
        if (!FeedExtensionElements::validate(fileUpload, uploadErrors)) {
            errors.insert(QStringLiteral("upload"), uploadErrors);
        }
    } else {
        const QUrl address = url();
        // What feeds and weblog posts will carry: a type left empty is written as the one the URL's
        // file name names, so only a type nothing tells is missing.
        const QString publishedType = typeToPublish();
        // A wholly empty enclosure is no error here. Only a type or a length without an address
        // is.
        if (address.isEmpty()) {
            if (!type().isEmpty() || length() > 0) {
                errors.insert(UrlKey, translated("URL is required when Type or Length are specified."));
            }
        } else {
            if (publishedType.isEmpty()) {
                errors.insert(TypeKey,
                              translated("Enter the MIME Type of the enclosure, or fetch the URL’s attributes."));
            }
            // A length of 0 also stands for "unknown" after reading, and is reported only under
            // strict validation.
            if (length() == 0 && strict) {
                errors.insert(LengthKey,
                              translated("Enter the length of the enclosure file in bytes, or fetch the URL’s "
                                         "attributes."));
            }
            const QString scheme = address.scheme().toLower();
            // With the option on, "http" and "https" pass and "ftp" does not. With it off, or
            // without settings, only "http" passes, and "https" gets a message of its own that
            // points to the option.
            if (settings && settings->allowHTTPSEnclosures()) {
                if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                    errors.insert(UrlKey, translated("URL must be an HTTP or HTTPS URL."));
                }
            } else if (scheme == QLatin1String("https")) {
                errors.insert(UrlKey, translated("URL must be an HTTP URL. To allow HTTPS URLs, enable the option in "
                                                 "the feed's settings."));
            } else if (scheme != QLatin1String("http")) {
                errors.insert(UrlKey, translated("URL must be an HTTP URL."));
            }
        }
        if (settings && settings->usePodcastsExtension()) {
            // Replaces the message about a missing URL from above when both apply.
            if (strict && address.isEmpty()) {
                errors.insert(UrlKey, translated("No enclosure URL specified."));
            }
            if (!publishedType.isEmpty() && strict && !applePodcastsMIMETypes().contains(publishedType)) {
                errors.insert(TypeKey, translated("The type is not supported by Apple Podcasts."));
            }
            // Merges a whole map: its entries take the place of messages already stored under the
            // same keys.
            errors.insert(
                validatePodcastAttributeLengthsForKeys({UrlKey, TypeKey}, {translated("URL"), translated("Type")}));
        }
    }
    // Outside the branches above, so it applies to uploads and manual enclosures alike.
    if (settings && settings->useSparkleExtension()) {
        QVariantMap appcastErrors;
        if (!FeedExtensionElements::validate(sparkleEnclosure(), appcastErrors)) {
            errors.insert(QStringLiteral("sparkleEnclosure"), appcastErrors);
        }
    }
    // Stored even when empty, which clears the messages of the previous run. The methods that show
    // the editor boxes read them from here.
    setErrors(errors);
    return errors.isEmpty();
}

// Turns a missing length into 0 in the caller's variable, so that a cleared field does not leave a
// null behind. No value is refused.
nvl::Result<void> NVLItemEnclosure::validateLength(QVariant& value) const
{
    if (value.isNull()) {
        value = QVariant::fromValue<qint64>(0);
    }
    return nvl::ok();
}

// The old value handed over is the address url() shows, which may be the upload's, and not
// necessarily the stored one. Empty addresses are passed as null values, in keeping with
// valueForKey.
void NVLItemEnclosure::setUrl(const QUrl& newURL, nvl::UndoManager* undoManager)
{
    const QUrl current = url();
    setValue(newURL.isEmpty() ? QVariant() : QVariant(newURL), UrlKey,
             current.isEmpty() ? QVariant() : QVariant(current), undoManager);
}

// Only a null string becomes a null value; an empty string that is not null is passed on as an
// empty string.
void NVLItemEnclosure::setType(const QString& newType, nvl::UndoManager* undoManager)
{
    setValue(newType.isNull() ? QVariant() : QVariant(newType), TypeKey,
             type().isNull() ? QVariant() : QVariant(type()), undoManager);
}

void NVLItemEnclosure::setLength(qint64 newLength, nvl::UndoManager* undoManager)
{
    setValue(QVariant::fromValue(newLength), LengthKey, QVariant::fromValue(length()), undoManager);
}

// Errors show the box even when the view setting hides it, so that they can be seen and corrected.
// Podcast feeds have their own box, and the two methods below split the rest by whether there is
// an upload, so at most one of the three boxes shows at a time.
bool NVLItemEnclosure::showStandardEnclosure() const
{
    if (isPodcastFeed(this)) {
        return false;
    }
    const NVLFeed* feed = feedOf(this);
    const NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    return (viewSettings && viewSettings->enclosure()) || !errors().isEmpty();
}

bool NVLItemEnclosure::showStandardManualEnclosure() const
{
    return showStandardEnclosure() && upload() == nullptr;
}

bool NVLItemEnclosure::showStandardUploadEnclosure() const
{
    return showStandardEnclosure() && upload() != nullptr;
}

bool NVLItemEnclosure::showPodcastEnclosure() const
{
    if (!isPodcastFeed(this)) {
        return false;
    }
    const NVLFeed* feed = feedOf(this);
    const NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    if ((viewSettings && viewSettings->enclosure()) || !errors().isEmpty()) {
        return true;
    }
    // The podcast enclosure box also holds the episode artwork, so its errors show the box.
    const NVLFeedItem* feedItem = item();
    auto* attributes = feedItem ? feedItem->podcastAttributes() : nullptr;
    // The cast yields null both for missing attributes and for an object that does not validate.
    if (const auto* validating = dynamic_cast<const NVLFeedValidation*>(attributes)) {
        if (validating->errors().contains(QStringLiteral("imageURL"))) {
            return true;
        }
    }
    // Fetched by key as a general managed object, then asked whether it carries errors. Without an
    // image upload the result is null and the box stays hidden.
    const auto* imageUpload = attributes
                                  ? dynamic_cast<const NVLFeedValidation*>(
                                        attributes->value(QStringLiteral("imageUpload")).value<nvl::ManagedObject*>())
                                  : nullptr;
    return imageUpload && !imageUpload->errors().isEmpty();
}

// For "/audio/ep1.mp3" the last slash is at 6, and the text from 7 on is "ep1.mp3". Without a
// slash the index is -1 and the whole path is returned; a path that ends in a slash gives an empty
// name.
QString NVLItemEnclosure::previewFilename() const
{
    const QString path = url().path();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Counts in powers of 1000 with one decimal: 1500000 bytes read "1.5 MB" in an English locale.
QString NVLItemEnclosure::previewFileSize() const
{
    return QLocale().formattedDataSize(length(), 1, QLocale::DataSizeSIFormat);
}

QString NVLItemEnclosure::previewIconName() const
{
    const QString identifier = typeIdentifier();
    const QMimeType mimeType = QMimeDatabase().mimeTypeForName(identifier.isEmpty() ? DefaultMIMEType : identifier);
    return mimeType.isValid() ? mimeType.iconName() : QStringLiteral("application-octet-stream");
}

QIcon NVLItemEnclosure::previewIconImage() const
{
    const QString identifier = typeIdentifier();
    const QMimeType mimeType = QMimeDatabase().mimeTypeForName(identifier.isEmpty() ? DefaultMIMEType : identifier);
    // A theme without the exact icon falls back to the generic one for that kind of file.
    return QIcon::fromTheme(previewIconName(), QIcon::fromTheme(mimeType.genericIconName()));
}

// The link goes to the plain address, without a redirect prefix. Address and name are both
// escaped, since an "&" in a query or a "<" in a file name would otherwise be read as markup.
QString NVLItemEnclosure::previewFilenameAttributedString() const
{
    const QUrl address = url();
    if (address.isEmpty()) {
        return {};
    }
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(FeedElementURLs::absoluteString(address).toHtmlEscaped(), previewFilename().toHtmlEscaped());
}

// Answers the computed properties by key and leaves other keys to the base class. "url" has to be
// answered here to include the upload's address, and an empty address becomes a null value. A new
// computed key needs an entry here and, if it depends on other values, one in the method below.
QVariant NVLItemEnclosure::valueForKey(const QString& key) const
{
    if (key == UrlKey) {
        const QUrl address = url();
        return address.isEmpty() ? QVariant() : QVariant(address);
    }
    if (key == QLatin1StringView("urlToPublish")) {
        const QUrl address = urlToPublish();
        return address.isEmpty() ? QVariant() : QVariant(address);
    }
    if (key == QLatin1StringView("isValidForApplePodcasts")) {
        return isValidForApplePodcasts();
    }
    if (key == QLatin1StringView("showStandardManualEnclosure")) {
        return showStandardManualEnclosure();
    }
    if (key == QLatin1StringView("showStandardUploadEnclosure")) {
        return showStandardUploadEnclosure();
    }
    if (key == QLatin1StringView("showPodcastEnclosure")) {
        return showPodcastEnclosure();
    }
    if (key == QLatin1StringView("previewFilename")) {
        return previewFilename();
    }
    if (key == QLatin1StringView("previewFileSize")) {
        return previewFileSize();
    }
    if (key == QLatin1StringView("previewFilenameAttributedString")) {
        return previewFilenameAttributedString();
    }
    return NVLItemEnclosureAccessors::valueForKey(key);
}

// Names the values whose change makes a computed property change. Entries may build on each other:
// the attributed file name depends on "previewFilename", that on "url", and that on three values
// of the upload. These lists have to follow the methods: a value read there but missing here would
// leave observers with an old result.
QStringList NVLItemEnclosure::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == UrlKey) {
        return {QStringLiteral("upload.uploadNextTime"), QStringLiteral("upload.fileURL"),
                QStringLiteral("upload.serverFileURL")};
    }
    // The three upload values are not repeated, as they come in through "url".
    if (key == QLatin1StringView("urlToPublish")) {
        return {UrlKey, QStringLiteral("item.feed.publishingSettings.enablePodTracRedirects"),
                QStringLiteral("item.feed.publishingSettings.redirectEnclosureURLs"),
                QStringLiteral("item.feed.publishingSettings.enclosureRedirectURL"),
                QStringLiteral("item.feed.publishingSettings.includeSchemeInEnclosureRedirectURLQuery")};
    }
    // "upload" is listed because its presence alone moves the enclosure from one of these boxes to
    // the other.
    if (key == QLatin1StringView("showStandardManualEnclosure") ||
        key == QLatin1StringView("showStandardUploadEnclosure")) {
        return {QStringLiteral("item.feed.itemViewSettings.enclosure"), QStringLiteral("errors"),
                QStringLiteral("item.feed.settings.usePodcastsExtension"), QStringLiteral("upload")};
    }
    if (key == QLatin1StringView("showPodcastEnclosure")) {
        return {QStringLiteral("item.feed.itemViewSettings.enclosure"), QStringLiteral("errors"),
                QStringLiteral("item.feed.settings.usePodcastsExtension"),
                QStringLiteral("item.podcastAttributes.errors.imageURL"),
                QStringLiteral("item.podcastAttributes.imageUpload.errors")};
    }
    // Both are needed: the type to publish is the stored one or, without it, a guess from the
    // address.
    if (key == QLatin1StringView("isValidForApplePodcasts")) {
        return {UrlKey, TypeKey};
    }
    if (key == QLatin1StringView("previewFilename")) {
        return {UrlKey};
    }
    if (key == QLatin1StringView("previewFileSize")) {
        return {LengthKey};
    }
    if (key == QLatin1StringView("previewFilenameAttributedString")) {
        return {QStringLiteral("previewFilename")};
    }
    return NVLItemEnclosureAccessors::keyPathsForValuesAffectingValueForKey(key);
}
