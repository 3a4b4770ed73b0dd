#pragma once

#include <QSet>
#include <QString>

// The registered names of the application's value transformers, and their registration at start-up.
namespace NVLValueTransformers {

inline constexpr char16_t StringToURLTransformerName[] = u"NVLStringToURLTransformer";
inline constexpr char16_t LowercaseStringTransformerName[] = u"NVLLowercaseStringTransformer";
inline constexpr char16_t ArrayToStringTransformerName[] = u"NVLArrayToStringTransformer";
inline constexpr char16_t ArrayToSpaceSeparatedStringTransformerName[] = u"NVLArrayToSpaceSeparatedStringTransformer";
inline constexpr char16_t TrimmedStringTransformerName[] = u"NVLTrimmedStringValueTransformer";
inline constexpr char16_t SecureUnarchiveSortDescriptorsFromDataName[] = u"NVLSecureUnarchiveSortDescriptorsFromData";

// Registers one instance of each transformer under its name; the sort-descriptor transformer accepts
// the given keys, those of the tables whose sort orders it reads. Calling it again replaces them.
void registerValueTransformers(const QSet<QString>& knownSortKeys);

} // namespace NVLValueTransformers
