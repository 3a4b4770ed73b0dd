/*
 * Runs the crash-log helper as a child process and turns its outcome into a result. check picks
 * the helper, writes one encoded request to its standard input, closes that channel and collects
 * standard output until the child ends. The reply counts only after a normal exit with status 0.
 */
#include "corvantine/CVNCrashReportCheck.h"

#include "interchange/CrashLogRequest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString ErrorDomain = QStringLiteral("CVNCrashReportCheckErrorDomain");

nvl::Error checkError(int code, const QString& description)
{
    return nvl::Error(ErrorDomain, code, description);
}

} // namespace

CVNCrashReportCheck::CVNCrashReportCheck(Configuration configuration) : m_configuration(std::move(configuration))
{
}

QStringList CVNCrashReportCheck::candidateHelperPaths()
{
    const QString beside = QCoreApplication::applicationDirPath();
    // From /usr/bin the second candidate is cleaned to /usr/libexec/nivolo/crashlet.
    return {beside + u'/' + HelperName, QDir::cleanPath(beside + QStringLiteral("/../libexec/nivolo/") + HelperName)};
}

nvl::Result<std::optional<QString>> CVNCrashReportCheck::check(const QString& appName, double lastReportInterval) const
{
    QString helper = m_configuration.helperPath;
    if (helper.isEmpty()) {
        for (const QString& candidate : candidateHelperPaths()) {
            if (QFileInfo(candidate).isExecutable()) {
                helper = candidate;
                break;
            }
        }
    }
    // A configured path is tested here too; when it is not executable the check fails without
    // trying the candidates.
    if (helper.isEmpty() || !QFileInfo(helper).isExecutable()) {
        return nvl::Unexpected(checkError(1, QStringLiteral("The crash-log helper was not found.")));
    }

    QProcess process;
    process.setProgram(helper);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // One deadline spans start and answer: with 5000 ms, a start that takes 2000 leaves 3000 for
    // the reply.
    const QDeadlineTimer deadline(m_configuration.timeout);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return nvl::Unexpected(checkError(2, QStringLiteral("Cannot start %1: %2").arg(helper, process.errorString())));
    }
    process.write(nvl::interchange::CrashLogRequest{appName, lastReportInterval}.encoded());
    // Closing the channel gives the helper the end of its input, so one that reads to the end can
    // go on to answer.
    process.closeWriteChannel();

    QByteArray reply;
    const auto stop = [&](int code, const QString& description) {
        process.kill();
        process.waitForFinished(1000);
        return nvl::Unexpected(checkError(code, description));
    };
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            return stop(3, QStringLiteral("The crash-log helper did not answer in time."));
        }
        // The deadline may run out after the test above, so the wait is kept at 1 ms or more;
        // QProcess takes -1 as no limit.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        reply += process.readAllStandardOutput();
        if (reply.size() > MaximumReplySize) {
            return stop(4, QStringLiteral("The crash-log helper's answer is too long."));
        }
    }
    // A child that ended before the loop began has its output still buffered, so it is read and
    // measured here.
    reply += process.readAllStandardOutput();
    if (reply.size() > MaximumReplySize) {
        return nvl::Unexpected(checkError(4, QStringLiteral("The crash-log helper's answer is too long.")));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return nvl::Unexpected(
            checkError(5, QStringLiteral("The crash-log helper failed (status %1).").arg(process.exitCode())));
    }
    // Silence with status 0 means there is no crash to report, which callers must tell apart from
    // an error.
    if (reply.isEmpty()) {
        return std::optional<QString>();
    }
    return std::optional<QString>(QString::fromUtf8(reply));
}
