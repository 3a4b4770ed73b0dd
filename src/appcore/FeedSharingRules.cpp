/*
 * Answers each sharing question from the values passed in, so nothing is kept between calls and no
 * order of calls is needed. Typed text is split into names to offer and names to refuse, with
 * isParticipantName and the owner's name deciding. The rest turns one state (whose record, how
 * many people, which error) into the step the caller takes.
 */
#include "appcore/FeedSharingRules.h"

#include "cloud/CloudSharing.h"
#include "cloud/NVLCloudOperation.h"
#include "platform/cloudkit/CloudTypes.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace FeedSharingRules {

QString commandTitle(const QString& feedName, bool isLocalRecord)
{
    // A menu title: the name's own "&" is no mnemonic.
    const QString name = QString(feedName).replace(u'&', QStringLiteral("&&"));
    // Only the name was doubled, before arg(): “R&D” goes in as “R&&D” and shows as “R&D”, while
    // the template's single "&" still marks the mnemonic.
    return isLocalRecord ? QCoreApplication::translate("FeedSharingRules", "A&dd People to “%1”…").arg(name)
                         : QCoreApplication::translate("FeedSharingRules", "Show S&haring Options for “%1”…").arg(name);
}

bool commandEnabled(bool hasFeed, bool storeInCloudDatabase, bool firstCloudStoreCompleted)
{
    return hasFeed && storeInCloudDatabase && firstCloudStoreCompleted;
}

bool isParticipantName(const QString& name)
{
    // The limit counts UTF-8 bytes, not characters: 32 times “é” is 64 bytes and is refused.
    if (name.isEmpty() || name.toUtf8().size() > 63 || name == nvl::cloud::CurrentUserDefaultName) {
        return false;
    }
    return std::none_of(name.cbegin(), name.cend(), [](QChar character) {
        return character.isSpace() || character.category() == QChar::Other_Control ||
               character.category() == QChar::Other_Format || character == u',' || character == u';';
    });
}

Participants participantsFromText(const QString& text, const QString& ownerName)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    Participants participants;
    for (const QString& name : text.split(separators, Qt::SkipEmptyParts)) {
        // Both lists are searched, so a refused name is reported once too: "anna, bob;anna" with
        // the owner bob gives names [anna] and refused [bob].
        if (participants.names.contains(name) || participants.refused.contains(name)) {
            continue;
        }
        (isParticipantName(name) && name != ownerName ? participants.names : participants.refused).append(name);
    }
    return participants;
}

bool keepsSavedShare(int participantCountWithOwner)
{
    return participantCountWithOwner > 1;
}

StopSharing stopSharing(bool isLocalRecord)
{
    return isLocalRecord ? StopSharing::ClearShare : StopSharing::RemoveFeed;
}

QString feedIdentifierOfShare(const nvl::cloud::Record& share)
{
    const QString stored = share.value(nvl::cloud::sharing::FeedIdentifierShareKey).toString();
    if (!stored.isEmpty()) {
        return stored;
    }
    // A zone name without the prefix names no feed; the result is then empty.
    const QString zone = share.recordID().zoneID.zoneName;
    return zone.startsWith(nvl::cloud::sharing::ShareZonePrefix) ? zone.mid(nvl::cloud::sharing::ShareZonePrefix.size())
                                                                 : QString();
}

ProgressEnd progressEndForError(const nvl::Error& error, bool reportErrors)
{
    // Tested before reportErrors, so a cancel shows no alert even when errors are reported here.
    if (error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        return {0, false};
    }
    return reportErrors ? ProgressEnd{0, true} : ProgressEnd{1, false};
}

} // namespace FeedSharingRules
