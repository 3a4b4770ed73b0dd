#pragma once

#include "platform/foundation/Error.h"
#include "useroperations/UserInteraction.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class NVLPublishLog;

// Help for a person who needs it: the log folder (with a fresh copy of the publish log) packed
// into a zip archive beside it, attached to a mail to the support address, saved where they
// choose, or shown in the file manager. The archive is made by `zip` from an argument list (never
// a shell); the mail opens through `xdg-email`. Nothing is sent anywhere by this class itself.
class SupportRequest final : public QObject {
    Q_OBJECT

public:
    // Our settings, empty by default: no page means the alert offers none; no address means the
    // mail opens without a recipient.
    static inline const QString SupportPageURLKey = QStringLiteral("NVLSupportPageURL");
    static inline const QString SupportEmailAddressKey = QStringLiteral("NVLSupportEmailAddress");
    static inline const QString PublishLogFileName = QStringLiteral("Publish Log.txt");

    struct Configuration {
        QString logFolder;
        NVLPublishLog* publishLog = nullptr;
        QString zipProgram = QStringLiteral("zip");
        QString mailProgram = QStringLiteral("xdg-email");
        // "Nivolo 5.0.0(500) Support Request" when empty.
        QString subject;
        QString supportAddress;
        QUrl supportPage;
        // Opens the support page; QDesktopServices when empty.
        std::function<bool(const QUrl&)> openURL;
    };

    SupportRequest(Configuration configuration, UserInteraction& interaction, QObject* parent = nullptr);

    QString logFolder() const { return m_configuration.logFolder; }
    // "<log folder>.zip" beside the log folder.
    QString zipPath() const;
    QString subject() const;

    // "Get Support": Support Page (when one is set), Get In Touch, Cancel.
    UserInteraction::Alert supportAlert() const;
    // Asks, then opens the page or zips the logs and opens the mail.
    void sendSupportRequest(QObject* window);

    // Writes the publish log into the folder, replaces the archive and calls back with its path,
    // or with nothing when zip failed.
    void zipLogFiles(std::function<void(const std::optional<QString>& zip)> completion);
    // Opens a new mail with the archive attached (without, for none); the completion gets an error
    // when the mail program cannot start or ends in failure (a desktop without a mail program). A
    // mail program that stays running while the mail is written is left running.
    void composeSupportMail(const std::optional<QString>& zip, std::function<void(nvl::Result<void>)> completion);
    // What the person is told once the mail is asked for: why it did not open and where the logs
    // are, or that it has no recipient; nothing for a mail that opened to the support address.
    std::optional<UserInteraction::Alert> mailOutcomeAlert(const std::optional<QString>& zip,
                                                           const nvl::Result<void>& composed) const;
    // The arguments given to the mail program, one per value.
    QStringList mailArguments(const std::optional<QString>& zip) const;

    // Copies a file or folder to the destination through a temporary name beside it; what was
    // there goes only once the copy is complete.
    [[nodiscard]] static nvl::Result<void> copyLogFiles(const QString& source, const QString& destination);

private:
    Configuration m_configuration;
    UserInteraction& m_interaction;
};
