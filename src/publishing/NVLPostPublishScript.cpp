/*
 * Checks that a script name leads to an executable file inside the scripts folder, then runs that
 * file and writes what happened to the publish log. run calls resolveScript first and starts only
 * the canonical path it returns, so the checks and the start concern the same path. run returns
 * nothing: a refused name, a failed start, a time-out and a non-zero exit status each end as a
 * line in the log. It blocks its calling thread while it waits for the script.
 */
#include "publishing/NVLPostPublishScript.h"

#include "connections/NVLPublishLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString ScriptErrorDomain = QStringLiteral("NVLPostPublishScriptErrorDomain");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

void writeLine(NVLPublishLog* log, const QString& line)
{
    if (log) {
        log->writeLineToLog(line);
    }
}

} // namespace

nvl::Result<QString> NVLPostPublishScript::resolveScript(const QUrl& scriptsFolder, const QString& scriptFilename)
{
    // canonicalFilePath follows links and gives an empty string for a folder that does not exist;
    // that case is reported below as a missing file.
    const QString folder = QFileInfo(scriptsFolder.toLocalFile()).canonicalFilePath();
    if (scriptFilename.contains(QLatin1Char('/')) || scriptFilename == QLatin1String(".") ||
        scriptFilename == QLatin1String("..") || scriptFilename.isEmpty()) {
        return nvl::Unexpected(
            nvl::Error(ScriptErrorDomain, 1, translated("“%1” is not the name of a script file.").arg(scriptFilename)));
    }
    const QString path = scriptsFolder.toLocalFile() + QLatin1Char('/') + scriptFilename;
    const QFileInfo info(path);
    if (folder.isEmpty() || !info.exists()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadNoSuchFile,
                                          translated("The file “%1” doesn’t exist.").arg(scriptFilename)));
    }
    const QString canonical = info.canonicalFilePath();
    const QFileInfo target(canonical);
    // Both paths are canonical here, so a link in the folder that points to /tmp/a.sh fails the
    // prefix test. The added slash matters: without it, a file in /x/scripts2 would pass for the
    // folder /x/scripts.
    if (!canonical.startsWith(folder + QLatin1Char('/')) || !target.isFile() || !target.isExecutable()) {
        return nvl::Unexpected(
            nvl::Error(ScriptErrorDomain, 2,
                       translated("“%1” is not an executable file in the scripts folder.").arg(scriptFilename)));
    }
    return canonical;
}

void NVLPostPublishScript::run(const QUrl& scriptsFolder, const QString& scriptFilename, const QString& feedURL,
                               std::chrono::milliseconds timeout, NVLPublishLog* log)
{
    const QString scriptPath = scriptsFolder.toLocalFile() + QLatin1Char('/') + scriptFilename;
    auto resolved = resolveScript(scriptsFolder, scriptFilename);
    if (!resolved) {
        if (resolved.error().is(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadNoSuchFile)) {
            writeLine(log, QStringLiteral("Cannot run script as the file does not exist %1: %2")
                               .arg(scriptPath, resolved.error().localizedDescription()));
        } else {
            writeLine(log,
                      translated("Cannot run that kind of script: %1").arg(resolved.error().localizedDescription()));
        }
        return;
    }
    writeLine(log, translated("Preparing to run script: %1").arg(*resolved));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QFileInfo(*resolved).absolutePath());
    process.start(*resolved, {feedURL}, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(timeout.count()))) {
        writeLine(log, translated("Error running script: %1").arg(process.errorString()));
        return;
    }
    // A script that reads its standard input gets the end of input at once instead of waiting
    // there until the time-out.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(int(timeout.count()));
    // The log keeps at most the first 64 KB of what the script printed.
    const QString output = QString::fromUtf8(process.read(64 * 1024)).trimmed();
    // What a script printed before the time-out is logged too, ahead of the line that says it was
    // stopped.
    if (!output.isEmpty()) {
        writeLine(log, output);
    }
    if (!finished) {
        process.kill();
        // Gives the killed process up to a second to end, since destroying a QProcess that still
        // runs blocks as well.
        process.waitForFinished(1000);
        // 1000 ms gives 1.0 and the singular sentence; 1500 ms gives "1.5 seconds".
        const double seconds = double(timeout.count()) / 1000.0;
        writeLine(log,
                  translated("Error running script: %1")
                      .arg(seconds == 1.0
                               ? translated("The script did not end within a second and was stopped.")
                               : translated("The script did not end within %1 seconds and was stopped.").arg(seconds)));
        return;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        writeLine(log, translated("Error running script: %1")
                           .arg(translated("The script ended with status %1.").arg(process.exitCode())));
    }
}
