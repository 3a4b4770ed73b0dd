/*
 * Maps an item to a file named by its identifier inside its feed's folder, and reads, replaces and
 * removes that file as plain bytes. The address comes from fileURL and goes to the other three
 * methods, which work on local file URLs only. The empty URL that stands for an unusable folder or
 * identifier therefore reads as no data, is refused by write, and counts as already removed.
 */
#include "model/feed/NVLItemAutosaveFile.h"

#include "model/feed/NVLFeed.h"

#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// The canonical form only: braces, URNs and the like would make other names for the same file.
bool isUUID(const QString& identifier)
{
    // A UUID in braces has 38 characters and fails the size test. The nil UUID is refused as well,
    // because isNull cannot tell it from text that did not parse.
    return identifier.size() == 36 && !QUuid::fromString(identifier).isNull();
}

nvl::Error fileError(const QString& description, const QUrl& fileURL)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown, description)
        .setUserInfoValue(nvl::ErrorKey::FilePath, fileURL.toLocalFile());
}

} // namespace

QUrl NVLItemAutosaveFile::fileURL(const QUrl& feedFolderURL, const QString& itemIdentifier)
{
    if (!feedFolderURL.isLocalFile() || !isUUID(itemIdentifier)) {
        return {};
    }
    return QUrl::fromLocalFile(QDir(feedFolderURL.toLocalFile()).filePath(itemIdentifier));
}

QByteArray NVLItemAutosaveFile::read(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile() || !QFileInfo(fileURL.toLocalFile()).isFile()) {
        return {};
    }
    auto data = nvl::FileUtilities::readFile(fileURL.toLocalFile(), MaximumSize);
    if (!data) {
        return {};
    }
    // An empty file still holds data: answered as empty, not as none.
    return data->isNull() ? QByteArray("") : *data;
}

nvl::Result<void> NVLItemAutosaveFile::write(const NVLFeed* feed, const QUrl& fileURL, const QByteArray& data)
{
    if (!feed || !fileURL.isLocalFile()) {
        return nvl::Unexpected(
            fileError(QCoreApplication::translate("NVLItemAutosaveFile", "The item has no autosave file."), fileURL));
    }
    // The folder comes first: the write needs a directory to put its file in.
    auto folder = feed->createAutosaveFolder();
    if (!folder) {
        return nvl::Unexpected(folder.error());
    }
    return nvl::FileUtilities::writeFileAtomically(fileURL.toLocalFile(), data);
}

nvl::Result<void> NVLItemAutosaveFile::remove(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return nvl::ok();
    }
    QFile file(fileURL.toLocalFile());
    if (!file.exists() || file.remove()) {
        return nvl::ok();
    }
    return nvl::Unexpected(fileError(file.errorString(), fileURL));
}
