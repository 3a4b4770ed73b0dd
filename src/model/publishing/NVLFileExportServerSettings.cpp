/*
 * Maps paths on a server to paths below a local site folder, and checks that this folder can still
 * be used. The folder is kept as bookmark data: setting the URL goes through the bookmark member,
 * and decoding the pathURL key resolves the data again. Path mapping and validation both start
 * from sitePathURL(), and an empty URL there counts as having no usable site folder.
 */
#include "model/publishing/NVLFileExportServerSettings.h"

#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString PathURLKey = QStringLiteral("pathURL");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error pathError(int code, const QString& text, const QString& path)
{
    return nvl::Error(NVLFileExportServerSettings::ErrorDomain, code, text)
        .setUserInfoValue(nvl::ErrorKey::FilePath, path);
}

// The bookmark-backed pathURL.
const NVLBookmarkedURL::Property PathURL{
    {"Cannot resolve pathURL: %1", "Cannot start accessing pathURL",
     "Cannot create bookmark data for path key file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLFileExportServerSettings&>(owner).pathURLData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLFileExportServerSettings&>(owner).setPathURLData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // The qualified call reaches the generated setter. An unqualified one would dispatch to
        // the override, which hands the URL straight back to the bookmark.
        static_cast<NVLFileExportServerSettings&>(owner).NVLFileExportServerSettingsAccessors::setPathURL(url);
    }};

} // namespace

NVLFileExportServerSettings::NVLFileExportServerSettings() : m_bookmarkedPathURL(this, PathURL)
{
}

NVLFileExportServerSettings::~NVLFileExportServerSettings() = default;

QVariant NVLFileExportServerSettings::decodeValueForKey(const QString& key) const
{
    if (key == PathURLKey) {
        return m_bookmarkedPathURL.resolve();
    }
    return NVLFileExportServerSettingsAccessors::decodeValueForKey(key);
}

void NVLFileExportServerSettings::setPathURL(const QVariant& value)
{
    m_bookmarkedPathURL.setURL(value.toUrl());
}

void NVLFileExportServerSettings::stopAccessingSecureResources()
{
    m_bookmarkedPathURL.stopAccessing();
}

nvl::Result<QString> NVLFileExportServerSettings::localPathForPathOnServer(const QString& pathOnServer) const
{
    const QUrl site = sitePathURL();
    if (site.isEmpty()) {
        return nvl::Unexpected(pathError(NoSiteFolderError, translated("No Site Folder specified."), pathOnServer));
    }
    // Cleaning drops a trailing slash, so the prefix test below can add exactly one separator.
    const QString sitePath = QDir::cleanPath(site.toLocalFile());
    const auto outside = [&pathOnServer] {
        return nvl::Unexpected(pathError(PathOutsideSiteFolderError,
                                         translated("The path “%1” leads outside the site folder.").arg(pathOnServer),
                                         pathOnServer));
    };
    if (pathOnServer.contains(QChar(u'\0'))) {
        return outside();
    }
    const QStringList components = pathOnServer.split(u'/', Qt::SkipEmptyParts);
    // Tested before any cleaning, because cleanPath would fold "a/../b" into "b" and hide the
    // component. Only a whole component counts: "notes..xml" passes.
    if (components.contains(QStringLiteral(".."))) {
        return outside();
    }
    if (pathOnServer.startsWith(u'/')) {
        const QString path = QDir::cleanPath(pathOnServer);
        // The added separator keeps "/srv/site2" from passing as a path inside "/srv/site". A site
        // folder of "/" already ends in one, and "//" would match no cleaned path.
        if (path != sitePath && !path.startsWith(sitePath == QStringLiteral("/") ? sitePath : sitePath + u'/')) {
            return outside();
        }
        return path;
    }
    // Empty components were dropped above, so "audio//a.mp3" under "/srv/site" gives
    // "/srv/site/audio/a.mp3", and an empty path gives the site folder itself.
    return QDir::cleanPath(sitePath + u'/' + components.join(u'/'));
}

QVariantMap NVLFileExportServerSettings::currentErrors() const
{
    QVariantMap errors;
    const QUrl site = sitePathURL();
    if (site.isEmpty()) {
        // Data that does not resolve names a folder chosen elsewhere, or one that is gone.
        errors.insert(PathURLKey, pathURLData().isEmpty() ? translated("No Site Folder specified.")
                                                          : translated("The Site Folder cannot be found."));
    } else if (!QFileInfo::exists(site.toLocalFile())) {
        errors.insert(PathURLKey, translated("The Site Folder cannot be found."));
    } else if (nvl::FileUtilities::isURLInTrash(site)) {
        // A folder in the Trash still exists on disk, so the existence test above does not catch
        // it.
        errors.insert(PathURLKey, translated("The Site Folder is in the Trash."));
    }
    return errors;
}
