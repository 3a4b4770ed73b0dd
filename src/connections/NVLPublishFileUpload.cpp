#include "connections/NVLPublishFileUpload.h"

#include "connections/ConnectionsLogging.h"
#include "model/LibraryLocations.h"
#include "model/NVLLibraryServices.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"

#include <QDir>

NVLPublishFileUpload::~NVLPublishFileUpload()
{
    stopAccessingSecureResources();
}

std::shared_ptr<NVLPublishFileUpload>
NVLPublishFileUpload::uploadWithFileUpload(NVLFileUpload* fileUpload,
                                           std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting)
{
    auto upload = std::make_shared<NVLPublishFileUpload>();
    upload->bookmarkData = fileUpload->fileURLData();
    upload->fallbackFileURL = fileUpload->fallbackUploadFileURL();
    if (NVLServer* server = fileUpload->effectiveServer()) {
        upload->serverID = server->objectID();
    }
    upload->serverPath = fileUpload->serverPath();
    upload->serverFilename = fileUpload->serverFilename();
    upload->pathOnServer = fileUpload->pathOnServer();
    upload->createServerPathIfNeccessary = fileUpload->createServerPathIfNeccessary();
    upload->originalUploadIDs = {fileUpload->objectID()};
    upload->m_accessCounting = std::move(accessCounting);
    return upload;
}

std::shared_ptr<NVLPublishFileUpload> NVLPublishFileUpload::uploadForFile(const QUrl& fileURL, NVLServer* server,
                                                                          const QString& serverPath,
                                                                          const QString& serverFilename)
{
    auto upload = std::make_shared<NVLPublishFileUpload>();
    upload->setFileURL(fileURL);
    if (server) {
        upload->serverID = server->objectID();
    }
    upload->serverPath = serverPath;
    upload->serverFilename = serverFilename;
    upload->pathOnServer =
        NVLServerPaths::pathByAppendingComponents(server ? server->path() : QString(), serverPath, serverFilename);
    return upload;
}

QUrl NVLPublishFileUpload::temporaryUploadFolderURL()
{
    const QString folder = LibraryLocations::libraryFileURL().toLocalFile() + QStringLiteral("/Uploads");
    if (!QDir().mkpath(folder)) {
        qCWarning(lcConnections).noquote() << QStringLiteral("Couldn't create temporary upload folder: %1").arg(folder);
    }
    return QUrl::fromLocalFile(folder);
}

QUrl NVLPublishFileUpload::fileURL() const
{
    QMutexLocker locker(&m_mutex);
    if (!m_fileURL.isEmpty()) {
        return m_fileURL;
    }
    if (!bookmarkData.isEmpty()) {
        auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(bookmarkData);
        if (resolved) {
            m_fileURL = *resolved;
            m_resolvedFromBookmark = true;
            if (m_accessCounting) {
                m_accessCounting->ownerDidStartAccessingSecureURL(const_cast<NVLPublishFileUpload*>(this), m_fileURL);
            }
            return m_fileURL;
        }
        qCWarning(lcConnections).noquote()
            << QStringLiteral("Couldn't resolve bookmark: %1").arg(resolved.error().debugDescription());
    }
    return fallbackFileURL;
}

void NVLPublishFileUpload::setFileURL(const QUrl& url)
{
    stopAccessingSecureResources();
    QMutexLocker locker(&m_mutex);
    m_fileURL = url;
}

void NVLPublishFileUpload::stopAccessingSecureResources()
{
    QMutexLocker locker(&m_mutex);
    if (m_resolvedFromBookmark) {
        if (m_accessCounting) {
            m_accessCounting->ownerNoLongerRequiresAccessToSecureURL(this, m_fileURL);
        }
        m_resolvedFromBookmark = false;
        m_fileURL.clear();
    }
}

QString NVLPublishFileUpload::displayWebAddressString(const QUrl& webAddress)
{
    QString text = webAddress.toDisplayString();
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme >= 0 && !webAddress.scheme().isEmpty()) {
        text.remove(0, scheme + 3);
    }
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'/') {
        ++start;
    }
    while (end > start && text.at(end - 1) == u'/') {
        --end;
    }
    return text.mid(start, end - start);
}

QString NVLPublishFileUpload::displayFilePath() const
{
    if (serverPath.isEmpty()) {
        return serverFilename;
    }
    return QDir::cleanPath(serverPath + QLatin1Char('/') + serverFilename);
}
