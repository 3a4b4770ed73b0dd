#pragma once

#include "text/CharacterSet.h"

// Named character sets the string operations share. Each is built once, on first use, and then only read.
namespace CharacterSetExtensions {

// Whitespace (Zs and U+0009) plus punctuation.
const nvl::CharacterSet& whitespaceAndPunctuationSet();
// Illegal characters plus U+0000.
const nvl::CharacterSet& nullAndIllegalCharacterSet();
// The characters written as decimal numeric character references in feed XML.
const nvl::CharacterSet& xmlEncodedEntityCharacterSet();
// Alphanumerics plus "." and "-".
const nvl::CharacterSet& validAmazonS3BucketNameSet();

} // namespace CharacterSetExtensions
