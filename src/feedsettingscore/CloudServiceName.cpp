/*
 * Swaps one service name for another wherever it occurs, matching case.
 */
#include "feedsettingscore/CloudServiceName.h"

QString withCloudServiceName(QString text)
{
    return text.replace(QLatin1String("iCloud"), CloudServiceName);
}
