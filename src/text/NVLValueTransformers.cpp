/*
 * Creates the transformers and hands them to ValueTransformer as shared instances under fixed
 * names. The names are char16_t constants turned into QString here, and a lookup has to use the
 * same constants, because a registered name is not always the class name. Registration must come
 * before the first lookup by name.
 */
#include "text/NVLValueTransformers.h"

#include "text/NVLArrayToSpaceSeparatedStringTransformer.h"
#include "text/NVLArrayToStringTransformer.h"
#include "text/NVLLowercaseStringTransformer.h"
#include "text/NVLSecureUnarchiveSortDescriptorsFromDataTransformer.h"
#include "text/NVLStringToURLTransformer.h"
#include "text/NVLTrimmedStringTransformer.h"

namespace NVLValueTransformers {

void registerValueTransformers(const QSet<QString>& knownSortKeys)
{
    using nvl::ValueTransformer;
    ValueTransformer::setValueTransformer(std::make_shared<NVLStringToURLTransformer>(),
                                          QString::fromUtf16(StringToURLTransformerName));
    ValueTransformer::setValueTransformer(std::make_shared<NVLLowercaseStringTransformer>(),
                                          QString::fromUtf16(LowercaseStringTransformerName));
    ValueTransformer::setValueTransformer(std::make_shared<NVLArrayToStringTransformer>(),
                                          QString::fromUtf16(ArrayToStringTransformerName));
    ValueTransformer::setValueTransformer(std::make_shared<NVLArrayToSpaceSeparatedStringTransformer>(),
                                          QString::fromUtf16(ArrayToSpaceSeparatedStringTransformerName));
    // Registered as "NVLTrimmedStringValueTransformer", which differs from the class name.
    ValueTransformer::setValueTransformer(std::make_shared<NVLTrimmedStringTransformer>(),
                                          QString::fromUtf16(TrimmedStringTransformerName));
    // The transformer keeps its own copy of the key set, so changing the caller's set later has no
    // effect until this function runs again.
    ValueTransformer::setValueTransformer(
        std::make_shared<NVLSecureUnarchiveSortDescriptorsFromDataTransformer>(knownSortKeys),
        QString::fromUtf16(SecureUnarchiveSortDescriptorsFromDataName));
}

} // namespace NVLValueTransformers
