/*
 * Selects crash logs by name and date and joins the accepted ones into a single text.
 * checkForCrashReport stores the name and the interval in the public fields that the const methods
 * read, so whoever calls those directly must set the fields first. For each folder and name the
 * newest file is picked first, and only then tested for date, type, build and content; when it
 * fails a test, no older file is tried in its place.
 */
#include "crashlet/Crashlet.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>

namespace {

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

} // namespace

Crashlet::Crashlet(QStringList folders, QString buildVersion)
    : m_folders(std::move(folders)), m_buildVersion(std::move(buildVersion))
{
}

QString Crashlet::separatorLine()
{
    return QString(80, u'*');
}

std::optional<QString> Crashlet::checkForCrashReport(const QString& appName, double lastReportInterval)
{
    applicationNames = QStringList{appName};
    lastCrashReportInterval = lastReportInterval;
    return checkForCrashLog();
}

QStringList Crashlet::getLatestCrashLogsFromPath(const QString& folder) const
{
    QStringList paths;
    const QDir directory(folder);
    // Names only; an unreadable folder lists nothing.
    const QStringList entries =
        directory.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : applicationNames) {
        // The hyphen belongs to the prefix so that a longer name does not match: for "App",
        // "App-1.ips" counts and "AppHelper-1.ips" does not.
        const QString prefix = name + u'-';
        QList<std::pair<QDateTime, QString>> found;
        for (const QString& entry : entries) {
            if (!entry.startsWith(prefix)) {
                continue;
            }
            const QFileInfo info(directory.filePath(entry));
            const QDateTime modified = info.lastModified().toUTC();
            // QDir::System lists broken links too, and a file can vanish after the listing;
            // neither has a date to compare.
            if (!info.exists() || !modified.isValid()) {
                continue;
            }
            found.append({modified, entry});
        }
        if (found.isEmpty()) {
            continue;
        }
        // Only the dates are compared. Files with equal dates keep their listing order, so the one
        // listed last wins.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& left, const auto& right) { return left.first < right.first; });
        paths.append(directory.filePath(found.constLast().second));
    }
    return paths;
}

QStringList Crashlet::getLatestCrashLogs() const
{
    QStringList paths;
    for (const QString& folder : m_folders) {
        paths.append(getLatestCrashLogsFromPath(folder));
    }
    return paths;
}

QString Crashlet::decodeLog(const QByteArray& bytes)
{
    // The explicit length 4 is needed because the mark begins with zero bytes, which would end a
    // plain C string at once. The little-endian UTF-32 mark needs no test of its own, since it
    // starts with FF FE.
    if (std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
        marked && (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
                   bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))) {
        QStringDecoder decoder(*marked);
        return decoder.decode(bytes);
    }
    // Stateless makes an incomplete sequence at the end of the data an error instead of holding it
    // back for a next call that never comes.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    // Latin-1 maps every byte to a character, so this last resort cannot fail.
    return QString::fromLatin1(bytes);
}

bool Crashlet::isOfAnotherBuild(const QString& text) const
{
    // The header: from the first non-blank character up to the first "}".
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    // The cut leaves out the brace and the parse below puts it back, so a missing "}" is tolerated
    // as well. The header has to be a flat object: a nested one would end the cut at its own
    // brace, and the parse would fail.
    const qsizetype end = text.indexOf(u'}', start);
    const QString scanned = end < 0 ? text.mid(start) : text.mid(start, end - start);
    if (scanned.isEmpty()) {
        return false;
    }
    const QJsonDocument header = QJsonDocument::fromJson((scanned + u'}').toUtf8());
    const QJsonValue version = header.object().value(QStringLiteral("build_version"));
    // Text that does not parse to an object, or has no string build_version, counts as another
    // build's too.
    return !header.isObject() || !version.isString() || version.toString() != m_buildVersion;
}

std::optional<QString> Crashlet::checkForCrashLog() const
{
    // Counted in whole milliseconds: an interval of 86400.5 gives 2001-01-02 00:00:00.500 UTC. A
    // log dated exactly then is skipped below.
    const QDateTime last = referenceDate().addMSecs(qint64(lastCrashReportInterval * 1000.0));
    const QString stars = separatorLine();
    const QString separator = QStringLiteral("\n\n") + stars + QStringLiteral("\n\n");
    QString answer;
    for (const QString& path : getLatestCrashLogs()) {
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified().toUTC();
        // Regular files only: a FIFO would block the read, a device would never end.
        if (!modified.isValid() || !info.isFile() || !(last < modified)) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = decodeLog(file.read(MaximumLogSize));
        if (info.suffix() == u"ips" && isOfAnotherBuild(text)) {
            continue;
        }
        if (text.trimmed().isEmpty()) {
            continue;
        }
        // A file may hold several reports, of which the last is shown: "A", separator, "B" yields
        // "B". Without a separator the split returns the whole text.
        const QString report = text.split(separator).constLast();
        answer += QStringLiteral("\n\n") + stars + u'\n' + info.fileName() + QStringLiteral("\n\n") + stars +
                  QStringLiteral("\n\n") + report;
    }
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    return answer;
}
