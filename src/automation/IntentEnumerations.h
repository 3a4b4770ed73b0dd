#pragma once

#include <QtGlobal>

// The enumerations of the intents' parameters and of converted items: signed 64-bit values whose 0
// means that the value is absent.
namespace IntentEnumerations {

enum NVLIntentsEpisodeType : qint64 { EpisodeTypeUnknown = 0, FullEpisode = 1, Trailer = 2, Bonus = 3 };
enum NVLIntentsPodcastAdvisory : qint64 { AdvisoryUnknown = 0, Explicit = 1, Clean = 2 };
enum NVLIntentPermaLink : qint64 { PermaLinkUnknown = 0, PermaLinkYes = 1, PermaLinkNo = 2 };
enum NVLIntentsPodcastBlocked : qint64 { BlockedUnknown = 0, BlockedYes = 1, BlockedNo = 2 };
enum NVLIntentsEpisodeCaptioned : qint64 { CaptionedUnknown = 0, CaptionedYes = 1, CaptionedNo = 2 };
enum NVLIntentsSparkleCriticalUpdate : qint64 { CriticalUnknown = 0, CriticalYes = 1, CriticalNo = 2 };
enum NVLSparkleInformationUpdate : qint64 {
    InformationUpdateUnknown = 0,
    InformationalBelowVersion = 1,
    InformationalAllVersions = 2,
    InformationalListedVersions = 3
};
enum NVLSparkleInstallation : qint64 { InstallationUnknown = 0, InstallationApplication = 1, InstallationPackage = 2 };

// A yes/no enumeration (1 yes, 2 no) from a flag: never 0.
inline qint64 yesNo(bool value)
{
    return value ? 1 : 2;
}

// The stored appcast informationalUpdate (0 not, 1 all versions, 2 listed versions, 3 below a
// version) as the enumeration, and back; other values give nothing.
inline qint64 informationUpdateFromStored(qint64 stored)
{
    switch (stored) {
    case 1:
        return InformationalAllVersions;
    case 2:
        return InformationalListedVersions;
    case 3:
        return InformationalBelowVersion;
    default:
        return InformationUpdateUnknown;
    }
}
// -1: the value leaves the stored one as it is.
inline qint64 storedFromInformationUpdate(qint64 value)
{
    switch (value) {
    case InformationUpdateUnknown:
        return 0;
    case InformationalBelowVersion:
        return 3;
    case InformationalAllVersions:
        return 1;
    case InformationalListedVersions:
        return 2;
    default:
        return -1;
    }
}

} // namespace IntentEnumerations
