/*
 * Picks the single note shown beside a password field from what is known of the password and the
 * keyring. The checks run by priority: a required password that is missing, then silence when
 * keeping is off or there is no password, then the last write's error, then a keyring found
 * unreachable earlier. The closing check fills in the same facts and runs the same choice.
 */
#include "feedsettingscore/PasswordNote.h"

#include "model/publishing/NVLKeychainPasswords.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PasswordNote", text);
}

QString unreachableNote()
{
    // Uses the placeholder's translation context, so one translation serves both places that show
    // this sentence.
    return QCoreApplication::translate(
        "PasswordPlaceholder", "The keyring cannot be reached: a password typed here is kept until Nivolo quits");
}

} // namespace

PasswordNote passwordNote(const PasswordFacts& facts)
{
    const bool hasPassword = facts.held || facts.typing;
    if (!hasPassword && !facts.requiredMessage.isEmpty()) {
        return {facts.requiredMessage, true};
    }
    // Where nothing was typed, nothing is lost: the keyring's refusals matter once there is one.
    if (!facts.keep || !hasPassword) {
        return {};
    }
    if (facts.keyringError) {
        if (NVLKeychainIsUnreachable(*facts.keyringError)) {
            return {unreachableNote(), false};
        }
        // The sentence below adds its own full stop, so a reason such as "Access denied." loses
        // its last character first.
        QString reason = facts.keyringError->localizedDescription().trimmed();
        if (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        return {tr("Not kept in the keyring: %1. It is kept until Nivolo quits.").arg(reason), true};
    }
    // Reached only without a write error; a password that is merely held gets no note here.
    if (facts.typing && facts.keyringUnreachable) {
        return {unreachableNote(), false};
    }
    return {};
}

PasswordNote noteBeforeClosing(bool keep, const std::optional<nvl::Error>& keyringError, const QString& stayedFor)
{
    PasswordFacts facts;
    facts.keep = keep;
    facts.held = true;
    facts.keyringError = keyringError;
    PasswordNote note = passwordNote(facts);
    // Compared by text: a Save that fails for a different reason yields a new note and is shown
    // again.
    if (note.text == stayedFor) {
        return {};
    }
    return note;
}

} // namespace nvl::feedsettings
