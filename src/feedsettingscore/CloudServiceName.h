#pragma once

#include <QString>

// The name our texts give the cloud service that keeps a library in step across machines.
inline const QString CloudServiceName = QStringLiteral("Cloud Sync");

// A text of the cloud layer, with the service called by our name.
QString withCloudServiceName(QString text);
