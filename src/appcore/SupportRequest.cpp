/*
 * Leads the user from the support alert to a new mail with the zipped logs attached. Once the user
 * chooses to get in touch, zipLogFiles, composeSupportMail and mailOutcomeAlert follow one
 * another, each started from the completion of the one before, because zip and the mail program
 * run as separate processes that are not waited for. A failed zip does not end the chain: the mail
 * is opened without an attachment, and the closing alert, if there is one, says where the logs
 * are. Copying the logs to a place of the user's choice is a separate path that shares none of
 * this.
 */
#include "appcore/SupportRequest.h"

#include "appcore/FileItems.h"

#include "connections/NVLPublishLog.h"
#include "model/ApplicationExtensions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QUuid>

Q_LOGGING_CATEGORY(supportLog, "nivolo.app.support")

namespace {

// Code 1 is for the mail program; 2, 3 and 4 are for copyLogFiles, in the order of its steps:
// copying, removing the old destination, renaming.
nvl::Error supportError(int code, const QString& description)
{
    return nvl::Error(QStringLiteral("NVLSupportRequestErrorDomain"), code, description);
}

} // namespace

SupportRequest::SupportRequest(Configuration configuration, UserInteraction& interaction, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_interaction(interaction)
{
    if (!m_configuration.openURL) {
        m_configuration.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

QString SupportRequest::zipPath() const
{
    // Without the cleaning, a trailing slash would leave fileName empty. /home/me/Logs/ gives
    // /home/me/Logs.zip, which lies beside the folder and so is not packed into itself.
    const QFileInfo folder(QDir::cleanPath(m_configuration.logFolder));
    return folder.absolutePath() + u'/' + folder.fileName() + QStringLiteral(".zip");
}

QString SupportRequest::subject() const
{
    if (!m_configuration.subject.isEmpty()) {
        return m_configuration.subject;
    }
    return tr("%1 %2").arg(ApplicationExtensions::applicationNameAndVersion(), tr("Support Request"));
}

UserInteraction::Alert SupportRequest::supportAlert() const
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("getSupportAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = tr("Get Support");
    alert.informativeText = tr("Check the support page to get quick answers about known issues and frequently asked "
                               "questions, or get in touch.");
    // The order of the buttons matters, since sendSupportRequest tells them apart by position.
    // With a support page they are page 0, touch 1 and cancel 2; without one they are touch 0 and
    // cancel 1.
    if (m_configuration.supportPage.isValid()) {
        alert.buttons.append({tr("Support Page"), UserInteraction::ButtonRole::Default});
    }
    // Takes over the default role when there is no page button, so that the alert has a default
    // either way.
    alert.buttons.append({tr("Get In Touch"), m_configuration.supportPage.isValid()
                                                  ? UserInteraction::ButtonRole::Other
                                                  : UserInteraction::ButtonRole::Default});
    alert.buttons.append({tr("Cancel"), UserInteraction::ButtonRole::Cancel});
    return alert;
}

void SupportRequest::sendSupportRequest(QObject* window)
{
    const bool hasPage = m_configuration.supportPage.isValid();
    m_interaction.showAlert(supportAlert(), window, [this, hasPage](const UserInteraction::AlertAnswer& answer) {
        // Follows the button order of supportAlert and has to change along with it. Cancel matches
        // neither branch, so nothing happens.
        const int getInTouch = hasPage ? 1 : 0;
        if (hasPage && answer.button == 0) {
            m_configuration.openURL(m_configuration.supportPage);
        } else if (answer.button == getInTouch) {
            qCInfo(supportLog, "Sending support request with %s", qUtf8Printable(m_configuration.mailProgram));
            zipLogFiles([this](const std::optional<QString>& zip) {
                composeSupportMail(zip, [this, zip](const nvl::Result<void>& composed) {
                    if (!composed) {
                        qCWarning(supportLog, "%s", qUtf8Printable(composed.error().localizedDescription()));
                    }
                    if (const std::optional<UserInteraction::Alert> alert = mailOutcomeAlert(zip, composed)) {
                        m_interaction.showAlert(*alert, nullptr, {});
                    }
                });
            });
        }
    });
}

void SupportRequest::zipLogFiles(std::function<void(const std::optional<QString>& zip)> completion)
{
    const QString folder = QDir::cleanPath(m_configuration.logFolder);
    // Written into the log folder before zipping, so that the archive includes it. If this fails,
    // the request goes on without a fresh copy of that file.
    if (m_configuration.publishLog) {
        const QUrl copy = QUrl::fromLocalFile(folder + u'/' + PublishLogFileName);
        if (const nvl::Result<void> written = m_configuration.publishLog->writePublishLogToURL(copy); !written) {
            qCWarning(supportLog, "Couldn't save publish log when sending support request: %s",
                      qUtf8Printable(written.error().localizedDescription()));
        }
    }
    const QString zip = zipPath();
    // Given an existing archive, zip adds to it, and files that have since left the log folder
    // would stay inside. The old archive is therefore removed first.
    if (QFileInfo::exists(zip) && !QFile::remove(zip)) {
        qCWarning(supportLog, "Cannot replace %s", qUtf8Printable(zip));
    }
    auto* process = new QProcess(this);
    process->setWorkingDirectory(QFileInfo(folder).absolutePath());
    process->setProgram(m_configuration.zipProgram);
    // From the folder's parent, so that the archive's top folder is the log folder.
    process->setArguments({QStringLiteral("-r"), QStringLiteral("-q"), zip, QFileInfo(folder).fileName()});
    // Only the standard output is thrown away; the error output stays readable for the warning
    // below.
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [process, zip, completion](int status, QProcess::ExitStatus exitStatus) {
                process->deleteLater();
                // A crash, a status other than 0 or a missing archive each count as failure, so a
                // path is passed on only when there is a file to attach.
                const bool made = exitStatus == QProcess::NormalExit && status == 0 && QFileInfo::exists(zip);
                if (!made) {
                    qCWarning(supportLog, "zip failed (status %d): %s", status,
                              process->readAllStandardError().constData());
                }
                completion(made ? std::optional<QString>(zip) : std::nullopt);
            });
    connect(process, &QProcess::errorOccurred, this, [process, completion](QProcess::ProcessError error) {
        // A program that never started does not report finished, so the completion has to be
        // called from here. A crash is reported both here and through finished, and handling it
        // twice would open two mails.
        if (error != QProcess::FailedToStart) {
            return;
        }
        qCWarning(supportLog, "Cannot run zip: %s", qUtf8Printable(process->errorString()));
        process->deleteLater();
        completion(std::nullopt);
    });
    process->start();
}

QStringList SupportRequest::mailArguments(const std::optional<QString>& zip) const
{
    // Options come first and the recipient last. With an archive and an address the list reads
    // --utf8, --subject, the subject, --attach, the archive's path, the address. Without an
    // address the mail still opens, but with no recipient.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject()};
    if (zip) {
        arguments << QStringLiteral("--attach") << *zip;
    }
    if (!m_configuration.supportAddress.isEmpty()) {
        arguments << m_configuration.supportAddress;
    }
    return arguments;
}

void SupportRequest::composeSupportMail(const std::optional<QString>& zip,
                                        std::function<void(nvl::Result<void>)> completion)
{
    // Without a parent: a mail program still running when Nivolo quits is not killed with it.
    auto* process = new QProcess;
    process->setProgram(m_configuration.mailProgram);
    process->setArguments(mailArguments(zip));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Copied out because the handlers below can run after this object is gone.
    const QString program = m_configuration.mailProgram;
    // The process may outlive this object. The guard turns null when that happens, and the result
    // is then dropped without calling a completion that refers to the object.
    QPointer<SupportRequest> guard(this);
    const auto finish = [guard, completion](nvl::Result<void> result) {
        if (guard && completion) {
            completion(std::move(result));
        }
    };
    // The process is its own context here, not this object, so that it still deletes itself when
    // it ends after this object is gone.
    connect(process, &QProcess::finished, process,
            [process, program, finish](int status, QProcess::ExitStatus exitStatus) {
                process->deleteLater();
                if (exitStatus == QProcess::NormalExit && status == 0) {
                    finish(nvl::ok());
                    return;
                }
                finish(nvl::Unexpected(
                    supportError(1, tr("%1 could not open a new mail (it ended with status %2): this desktop may "
                                       "have no mail program set up.")
                                        .arg(program)
                                        .arg(status))));
            });
    connect(process, &QProcess::errorOccurred, process, [process, program, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return;
        }
        process->deleteLater();
        finish(nvl::Unexpected(
            supportError(1, tr("Cannot open a new mail with %1: %2.").arg(program, process->errorString()))));
    });
    process->start();
}

std::optional<UserInteraction::Alert> SupportRequest::mailOutcomeAlert(const std::optional<QString>& zip,
                                                                       const nvl::Result<void>& composed) const
{
    const bool hasAddress = !m_configuration.supportAddress.isEmpty();
    // Nothing is left to tell the user only when the mail opened and had a recipient. An opened
    // mail without an address still gets an alert.
    if (composed && hasAddress) {
        return std::nullopt;
    }
    const QString logs = zip ? tr("The logs are zipped at %1.").arg(QDir::toNativeSeparators(*zip))
                             : tr("The logs could not be zipped; they are in %1.")
                                   .arg(QDir::toNativeSeparators(QDir::cleanPath(m_configuration.logFolder)));
    const QString address = hasAddress ? tr("Attach them to a mail to %1.").arg(m_configuration.supportAddress)
                                       : tr("No support address is set for this copy of Nivolo.");
    UserInteraction::Alert alert;
    if (!composed) {
        alert.name = QStringLiteral("supportMailFailedAlert");
        alert.style = UserInteraction::AlertStyle::Warning;
        alert.message = tr("The support mail could not be opened.");
        // After a failure the error comes first, then where the logs are and whom to send them to;
        // the other case begins with the missing address, as that is what its title speaks of.
        alert.informativeText = composed.error().localizedDescription() + u' ' + logs + u' ' + address;
    } else {
        alert.name = QStringLiteral("supportMailWithoutAddressAlert");
        alert.style = UserInteraction::AlertStyle::Informational;
        alert.message = tr("The support mail has no recipient.");
        alert.informativeText = address + u' ' + logs;
    }
    return alert;
}

nvl::Result<void> SupportRequest::copyLogFiles(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    // The logs are first copied under a hidden name beside the destination, so that what is there
    // now is touched only once a complete copy exists. For a destination named Logs the copy is
    // named like .Logs.3f2a9c01.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    if (!FileItems::copyItem(source, temporary)) {
        FileItems::removeItem(temporary);
        return nvl::Unexpected(
            supportError(2, tr("Cannot copy the logs to %1.").arg(QDir::toNativeSeparators(destination))));
    }
    // For a link whose target is gone, exists is false although the name is taken, hence the
    // second test. The old entry has to go because QDir::rename does not replace an existing one.
    if (target.exists() || target.isSymLink()) {
        if (!FileItems::removeItem(destination)) {
            FileItems::removeItem(temporary);
            return nvl::Unexpected(
                supportError(3, tr("Cannot replace %1.").arg(QDir::toNativeSeparators(destination))));
        }
    }
    if (!QDir().rename(temporary, destination)) {
        FileItems::removeItem(temporary);
        return nvl::Unexpected(
            supportError(4, tr("Cannot copy the logs to %1.").arg(QDir::toNativeSeparators(destination))));
    }
    return nvl::ok();
}
