/*
 * Collects a body piece by piece, in memory or in a file that takes its target name only at the
 * end. The file sink writes to a temporary file beside the target, which commit() renames into
 * place. The order is open(), then write() calls, with reset() to start the body over, then
 * commit(). A non-null m_file means a file is in progress; discard(), also run by the destructor,
 * removes it.
 */
#include "platform/net/HTTPBodySink.h"

#include "platform/net/URLError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

namespace nvl {

bool HTTPDataSink::write(const char* data, qsizetype size)
{
    m_data.append(data, size);
    return true;
}

HTTPFileSink::HTTPFileSink(QString targetPath) : m_targetPath(std::move(targetPath)) {}

HTTPFileSink::~HTTPFileSink()
{
    discard();
}

Result<void> HTTPFileSink::open()
{
    const QFileInfo target(m_targetPath);
    // The target's own directory keeps the later rename within one file system, where it can work.
    // For "show.mp3" the name is ".show.mp3." and six characters that Qt fills in.
    auto file = std::make_unique<QTemporaryFile>(target.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    // Removal is left to discard(), since m_file is also destroyed after a successful rename.
    file->setAutoRemove(false);
    if (!file->open()) {
        return Unexpected(URLError::error(
            URLError::CannotWriteToFile,
            QCoreApplication::translate("HTTPFileSink", "Cannot create a file in %1: %2")
                .arg(target.dir().path(), file->errorString()),
            {}));
    }
    m_file = std::move(file);
    return ok();
}

bool HTTPFileSink::write(const char* data, qsizetype size)
{
    // A short write counts as a failure. The cause stays in m_error, as the return value only says
    // that it failed.
    if (!m_file || m_file->write(data, size) != size) {
        m_error = URLError::error(URLError::CannotWriteToFile,
                                  QCoreApplication::translate("HTTPFileSink", "Cannot write the file %1: %2")
                                      .arg(m_targetPath, m_file ? m_file->errorString() : QString()),
                                  {});
        return false;
    }
    return true;
}

void HTTPFileSink::reset()
{
    // Both steps are needed: without the seek, new data would land at the old position, behind a
    // gap.
    if (m_file) {
        (void)m_file->resize(0); // a failed truncation shows in the next write
        (void)m_file->seek(0);
    }
}

Result<void> HTTPFileSink::commit()
{
    if (!m_file) {
        return Unexpected(URLError::error(URLError::CannotWriteToFile,
                                          QCoreApplication::translate("HTTPFileSink", "No file was written."), {}));
    }
    const QString temporaryPath = m_file->fileName();
    // Writes are buffered, so a full disk may show only here. The temporary file then stays until
    // discard().
    if (!m_file->flush()) {
        m_error = URLError::error(URLError::CannotWriteToFile, m_file->errorString(), {});
        return Unexpected(m_error);
    }
    m_file->close();
    // rename(2) replaces the target in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        // Reads errno before discard(), whose file operations may overwrite it.
        const Error failure = Error::posix(errno, m_targetPath);
        discard();
        return Unexpected(failure);
    }
    // Leaves discard() nothing to remove, and makes a second commit() fail.
    m_file.reset();
    return ok();
}

void HTTPFileSink::discard()
{
    if (m_file) {
        m_file->close();
        (void)QFile::remove(m_file->fileName()); // nothing to keep when it cannot be removed
        m_file.reset();
    }
}

} // namespace nvl
