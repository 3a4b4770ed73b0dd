#pragma once

#include <QString>

namespace nvl::XMLError {

// Errors of the XML document layer. The description carries the parser's or the XPath engine's
// own message where there is one; "NVLXMLErrorLine" in the user info gives the line of a parse error.
inline const QString Domain = QStringLiteral("NVLXMLErrorDomain");

constexpr int ParseFailed = 10001;            // not well-formed (or, when recovering, not even repairable)
constexpr int InputTooLarge = 10002;          // more bytes than the parse options allow
constexpr int EntityExpansionRefused = 10003; // entity references that would expand beyond the allowed size
constexpr int XPathFailed = 10004;            // an XPath expression that does not compile or evaluate
constexpr int SerializationFailed = 10005;    // the tree could not be written (e.g. an unknown encoding)

inline const QString LineKey = QStringLiteral("NVLXMLErrorLine");

} // namespace nvl::XMLError
