#pragma once

#include "platform/xml/XMLElement.h"
#include "platform/xml/XMLNode.h"

#include <QString>

#include <optional>

// Building and finding the prefixed nodes of feed extension vocabularies. A prefix is only part
// of the qualified name here: the nodes get no namespace URI, and the feed writer declares the
// prefixes once on the root element. Lookups compare qualified names literally.
namespace XMLNodeExtensions {

// An element named prefix:name, without content.
nvl::XMLElement elementWithPrefix(const QString& prefix, const QString& name);
// An element named prefix:name whose content is one text node with the string.
nvl::XMLElement elementWithPrefix(const QString& prefix, const QString& name, const QString& stringValue);
// An attribute named prefix:name with the value.
nvl::XMLNode attributeWithPrefix(const QString& prefix, const QString& name, const QString& stringValue);
// An element written as one self-closing tag while it has no children.
nvl::XMLElement emptyElementWithName(const QString& name);
nvl::XMLElement emptyElementWithPrefix(const QString& prefix, const QString& name);
// An element whose text content is the string; with `resolvingEntities` the predefined entity
// references and character references in the string are first replaced by their characters
// (other references stay as literal text).
nvl::XMLElement elementWithName(const QString& name, const QString& stringValue, bool resolvingEntities);

// The first direct child whose name equals `name` exactly (case-sensitive); null when none.
// Text and comment children never match.
nvl::XMLNode firstChildForName(const nvl::XMLNode& node, const QString& name);

} // namespace XMLNodeExtensions

// The qualified-name operations that go with the builders above.
namespace StringExtensions {

// prefix + ":" + name.
QString nodeNameWithPrefix(const QString& prefix, const QString& name);
// Whether the text begins with prefix + ":" (literal, case-sensitive).
bool hasNamespacePrefix(const QString& text, const QString& prefix);
// The rest of the text after prefix + ":", or nothing when it does not begin so.
std::optional<QString> nodeNameWithoutPrefix(const QString& text, const QString& prefix);

} // namespace StringExtensions
