#pragma once

#include <QString>
#include <QUuid>

namespace nvl::UniqueIdentifier {

// A new random (version 4) UUID as upper-case text without braces, the form library objects and
// item guids carry: "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
QString create();

// The name-based (version 5) UUID of the name within the namespace, in the same form: the same
// name gives the same identifier every time.
QString createFromName(const QUuid& nameSpace, const QString& name);

} // namespace nvl::UniqueIdentifier
