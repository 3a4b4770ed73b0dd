#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the publish sheet decides without a display: how tall its list is, and which passwords and
// key passphrases it asks for before a publish.
namespace PublishSheetRules {

// The list's height: 20 plus the first five rows and their spacings, plus half of the sixth row
// (rounded down) when there are more than five, so that it peeks out.
int tableHeight(const QList<int>& rowHeights, int spacing);

// A job's server as the collection reads it, at the moment it reaches that job (a prompt answered
// for an earlier job of the same server has filled its password by then).
struct ServerSecrets {
    QString identifier;
    // It requires a password and holds none.
    bool needsPassword = false;
    // An SFTP server logging in with a key whose passphrase is neither known nor kept.
    bool needsKeyPassphrase = false;
    // The private key's path: the passphrase's key in the collected secrets.
    QString keyIdentifier;
};

// A prompt's answer: the typed secret (a passphrase possibly empty), none after Cancel.
using Answer = std::function<void(const std::optional<QString>& typed)>;

struct Prompts {
    // The server at the job's index; none when the server is gone.
    std::function<std::optional<ServerSecrets>(int job)> server;
    // Asks for the job's server password; the answer comes later, through the completion.
    std::function<void(int job, Answer answer)> askPassword;
    // Asks for the job's key passphrase, the same way.
    std::function<void(int job, Answer answer)> askPassphrase;
};

// Asks once per server and once per key file, in job order, each prompt after the one before has
// been answered; `done` gets the secrets, or none when a password prompt was cancelled (the sheet
// stays up). A cancelled passphrase prompt leaves that key file out.
void collectSecrets(int jobCount, Prompts prompts,
                    std::function<void(std::optional<QHash<QString, QString>> secrets)> done);

} // namespace PublishSheetRules
