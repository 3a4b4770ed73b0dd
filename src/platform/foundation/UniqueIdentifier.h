#pragma once

#include <QString>

namespace nvl::UniqueIdentifier {

// A new random (version 4) UUID as upper-case text without braces, the form library objects and
// item guids carry: "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
QString create();

} // namespace nvl::UniqueIdentifier
