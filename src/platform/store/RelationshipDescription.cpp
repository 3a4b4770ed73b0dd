/*
 * Answers relationship queries from user info markers and the inverse's delete rule.
 */
#include "platform/store/RelationshipDescription.h"

namespace nvl {

bool RelationshipDescription::isMandatoryRelationship() const
{
    // The match is case-sensitive; a missing key means false.
    return userInfo().value(QStringLiteral("com.corvantine.IsMandatoryRelationship")) == QLatin1String("YES");
}

int RelationshipDescription::referenceAction() const
{
    if (userInfo().value(QStringLiteral("com.corvantine.CloudNoReferenceAction")) == QLatin1String("YES")) {
        return ReferenceActionNone;
    }
    // This side's own delete rule is not consulted; without an inverse the result is None.
    if (m_inverse && m_inverse->deleteRule() == DeleteRule::Cascade) {
        return ReferenceActionDeleteSelf;
    }
    return ReferenceActionNone;
}

} // namespace nvl
