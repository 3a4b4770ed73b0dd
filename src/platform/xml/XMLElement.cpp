/*
 * Creates, searches and edits elements of a libxml2 tree through handles that pair a raw node with
 * a shared XMLOwner. Lookups walk libxml2's own linked lists, and the nodes they find are handed
 * out under the same owner. Lookups by qualified name share one byte-wise comparison, so a name
 * bound to a namespace and a literally stored "prefix:name" are found alike. A node outside a tree
 * is registered with its owner as a free node: unlinking one must start that registration, and
 * linking one by hand must end it. New children and attributes that are linked at once skip the
 * registration.
 */
#include "platform/xml/XMLElement.h"

#include "platform/xml/XMLOwner.h"
#include "platform/xml/XMLTree.h"

namespace nvl {

namespace {

// Whether prefix:name (or name alone without a prefix) of an attribute or element spells the
// qualified name, compared as UTF-8 a byte at a time: most names differ at their first byte, and
// no length is taken of them (feedxml_bench: ratio read).
template <class Node>
bool spells(const Node* node, QByteArrayView qualifiedName)
{
    const char* wanted = qualifiedName.data();
    const char* const end = wanted + qualifiedName.size();
    // Advances the shared position `wanted`, so the call for the name continues where the prefix
    // and colon ended. A null text matches without consuming anything.
    const auto matches = [&](const xmlChar* text) {
        for (; text != nullptr && *text != 0; ++text, ++wanted) {
            if (wanted == end || *wanted != char(*text))
                return false;
        }
        return true;
    };
    // For "itunes:image" and a node with prefix "itunes", the prefix takes six bytes, the colon
    // one and the name the last five. A node without a namespace whose name is literally
    // "itunes:image" skips this block and matches in one go.
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        if (!matches(node->ns->prefix) || wanted == end || *wanted != ':')
            return false;
        ++wanted;
    }
    // The end check rejects a node name that is only the beginning of the wanted one, such as
    // "image" against "images".
    return matches(node->name) && wanted == end;
}

// Answers the first match in list order, or null. The element must not be null.
xmlAttr* findAttributeUtf8(xmlNode* element, QByteArrayView qualifiedName)
{
    for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (spells(attribute, qualifiedName))
            return attribute;
    }
    return nullptr;
}

xmlAttr* findAttribute(xmlNode* element, const QString& qualifiedName)
{
    // An element without attributes is answered before the name is converted to UTF-8.
    if (element->properties == nullptr)
        return nullptr;
    const Utf8Text name(qualifiedName);
    return findAttributeUtf8(element, QByteArrayView(name.characters(), name.size()));
}

} // namespace

XMLElement::XMLElement(std::shared_ptr<XMLOwner> owner, xmlNode* node) : XMLNode(std::move(owner), node)
{
}

XMLElement XMLElement::create(const QString& qualifiedName)
{
    auto owner = XMLTree::newOwner();
    const Utf8Text name(qualifiedName);
    // The name is stored as it is, prefix and all; no namespace is looked up.
    xmlNode* node = xmlNewDocNode(nullptr, nullptr, name.characters(), nullptr);
    // The element has no parent that would release it, so the owner has to know about it.
    owner->addFreeNode(node);
    return XMLElement(owner, node);
}

XMLElement XMLElement::create(const QString& qualifiedName, const QString& stringValue)
{
    XMLElement element = create(qualifiedName);
    // An empty string leaves the element without any child rather than with an empty text node.
    if (stringValue.isEmpty() || element.isNull())
        return element;
    // The element is new, so its one child is linked directly, without the checks of a move.
    const Utf8Text utf8(stringValue);
    xmlNode* text = xmlNewDocTextLen(nullptr, utf8.characters(), utf8.size());
    if (text == nullptr)
        return element;
    text->parent = element.m_node;
    // Both ends of the child list must be set: libxml2 appends through `last` and walks from
    // `children`.
    element.m_node->children = text;
    element.m_node->last = text;
    return element;
}

XMLElement XMLElement::addChildElement(const QString& qualifiedName, const QString& stringValue)
{
    if (m_node == nullptr)
        return {};
    // Built in the parent's document and linked by hand: a new element without namespace has
    // nothing to move, merge or reconcile, and the parent's owner covers it from the start.
    xmlNode* node = nullptr;
    {
        const Utf8Text name(qualifiedName);
        node = xmlNewDocNode(m_node->doc, nullptr, name.characters(), nullptr);
    }
    if (node == nullptr)
        return {};
    // Linked before its text is made, so if the text node can't be allocated the caller still gets
    // the element, only empty.
    XMLTree::appendUnlinked(m_node, node);
    if (!stringValue.isEmpty()) {
        const Utf8Text utf8(stringValue);
        if (xmlNode* text = xmlNewDocTextLen(m_node->doc, utf8.characters(), utf8.size()))
            XMLTree::appendUnlinked(node, text);
    }
    return XMLElement(m_owner, node);
}

void XMLElement::addCDATAFromUtf8(const QByteArray& utf8)
{
    if (m_node == nullptr)
        return;
    // A CDATA section never merges with a neighbour, so it is appended as it is.
    if (xmlNode* node = xmlNewCDataBlock(m_node->doc, XMLTree::characters(utf8), int(utf8.size())))
        XMLTree::appendUnlinked(m_node, node);
}

QList<XMLElement> XMLElement::elements() const
{
    QList<XMLElement> result;
    if (m_node == nullptr)
        return result;
    // Counted first: an item of a feed has dozens of children (feedxml_bench: ratio read).
    qsizetype count = 0;
    // Both passes must use the same test, or the reserved size no longer fits the result.
    for (const xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        count += child->type == XML_ELEMENT_NODE ? 1 : 0;
    }
    result.reserve(count);
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            result.append(XMLElement(m_owner, child));
    }
    return result;
}

QList<XMLElement> XMLElement::elementsForName(const QString& qualifiedName) const
{
    QList<XMLElement> result;
    if (m_node == nullptr)
        return result;
    // Compared as UTF-8, without a name made for every child (feedxml_bench: ratio read-atom).
    const Utf8Text name(qualifiedName);
    const QByteArrayView wanted(name.characters(), name.size());
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && spells(child, wanted))
            result.append(XMLElement(m_owner, child));
    }
    return result;
}

XMLElement XMLElement::firstElementForName(const QString& qualifiedName) const
{
    if (m_node == nullptr)
        return {};
    // No name made and no node handed out per child passed (feedxml_bench: ratio read-atom).
    const Utf8Text name(qualifiedName);
    const QByteArrayView wanted(name.characters(), name.size());
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && spells(child, wanted))
            return XMLElement(m_owner, child);
    }
    return {};
}

// Compares the local name and URI through the handles, so the prefix used in the document doesn't
// matter. A null element gives an empty list, because elements() does.
QList<XMLElement> XMLElement::elementsForLocalName(const QString& localName, const QString& namespaceURI) const
{
    QList<XMLElement> result;
    for (const XMLElement& element : elements()) {
        if (element.localName() == localName && element.namespaceURI() == namespaceURI)
            result.append(element);
    }
    return result;
}

void XMLElement::addText(const QString& text)
{
    if (m_node == nullptr)
        return;
    const QByteArray utf8 = text.toUtf8();
    xmlNode* node = xmlNewDocText(m_node->doc, XMLTree::characters(utf8));
    // Unlike the direct appends above, this goes through the general link step, which takes a
    // registered free node. The same owner is passed for both sides because the text comes from no
    // other tree.
    XMLOwner::representative(m_owner)->addFreeNode(node);
    XMLTree::link(m_owner, m_node, m_owner, node, nullptr);
}

QList<XMLNode> XMLElement::attributes() const
{
    QList<XMLNode> result;
    if (m_node == nullptr)
        return result;
    // libxml2 lays out xmlAttr with the same leading fields as xmlNode, type included, which is
    // what allows the cast. Namespace declarations sit in a separate list and don't appear here.
    for (xmlAttr* attribute = m_node->properties; attribute != nullptr; attribute = attribute->next)
        result.append(XMLNode(m_owner, reinterpret_cast<xmlNode*>(attribute)));
    return result;
}

XMLNode XMLElement::attributeForName(const QString& qualifiedName) const
{
    if (m_node == nullptr)
        return {};
    // A missing attribute gives a handle around a null node.
    return XMLNode(m_owner, reinterpret_cast<xmlNode*>(findAttribute(m_node, qualifiedName)));
}

bool XMLElement::hasAttribute(const QString& qualifiedName) const
{
    return m_node != nullptr && findAttribute(m_node, qualifiedName) != nullptr;
}

QString XMLElement::attributeValue(const QString& qualifiedName) const
{
    // Read in place, without a node handle to make and drop: a feed's reader asks for hundreds of
    // thousands (feedxml_bench: ratio read).
    if (m_node == nullptr)
        return {};
    const xmlAttr* attribute = findAttribute(m_node, qualifiedName);
    if (attribute == nullptr)
        return {};
    // Only a value held in exactly one text node can be read directly. Since entities aren't
    // expanded into the tree, a value like "x&e;y" is text, reference, text, and takes the slower
    // path below, as does an attribute without children.
    if (const xmlNode* text = attribute->children;
        text != nullptr && text->next == nullptr && text->type == XML_TEXT_NODE && text->content != nullptr) {
        return XMLTree::toString(text->content);
    }
    return attributeForName(qualifiedName).stringValue();
}

void XMLElement::setAttribute(const QString& qualifiedName, const QString& value)
{
    if (m_node == nullptr || qualifiedName.isEmpty())
        return;
    const Utf8Text name(qualifiedName);
    // The attribute found is changed in place, so it keeps its position and its namespace.
    if (xmlAttr* existing = findAttributeUtf8(m_node, QByteArrayView(name.characters(), name.size()))) {
        XMLTree::setAttributeValue(existing, value);
        return;
    }
    // A new attribute without namespace, appended in place: nothing to move, merge or reconcile.
    xmlAttr* attribute = xmlNewDocProp(m_node->doc, name.characters(), nullptr);
    if (attribute == nullptr)
        return;
    XMLTree::setAttributeValue(attribute, value);
    attribute->parent = m_node;
    if (m_node->properties == nullptr) {
        m_node->properties = attribute;
        return;
    }
    // An element keeps no pointer to its last attribute, so the end has to be walked to.
    xmlAttr* last = m_node->properties;
    while (last->next != nullptr)
        last = last->next;
    last->next = attribute;
    attribute->prev = last;
}

bool XMLElement::addAttribute(const XMLNode& attribute)
{
    xmlNode* node = attribute.m_node;
    if (m_node == nullptr || node == nullptr || node->type != XML_ATTRIBUTE_NODE)
        return false;
    // Already on this element: its position stays as it is.
    if (node->parent == m_node)
        return true;
    // The attribute may come from a tree with another owner; from here on one owner has to answer
    // for both.
    const std::shared_ptr<XMLOwner> owner = XMLOwner::merge(m_owner, attribute.m_owner);
    // A linked attribute must leave its old element's list, a free one the owner's list of free
    // nodes, before it gets a new parent.
    if (node->parent != nullptr)
        xmlUnlinkNode(node);
    else
        owner->removeFreeNode(node);
    // The replaced attribute is kept as a free node instead of being freed, since handles may
    // still point at it. The new one goes to the end, not into the gap: adding another b to a, b,
    // c gives a, c, b.
    if (xmlAttr* existing = findAttributeUtf8(m_node, XMLTree::qualifiedName(node).toUtf8())) {
        auto* existingNode = reinterpret_cast<xmlNode*>(existing);
        xmlUnlinkNode(existingNode);
        owner->addFreeNode(existingNode);
    }

    auto* attr = reinterpret_cast<xmlAttr*>(node);
    attr->parent = m_node;
    attr->next = nullptr;
    attr->prev = nullptr;
    if (m_node->properties == nullptr) {
        m_node->properties = attr;
    } else {
        xmlAttr* last = m_node->properties;
        while (last->next != nullptr)
            last = last->next;
        last->next = attr;
        attr->prev = last;
    }
    // Moves the attribute and the text nodes below it to this document.
    if (node->doc != m_node->doc)
        xmlSetTreeDoc(node, m_node->doc);
    // The attribute's namespace pointer may still refer to a declaration on its former element.
    // This call finds a matching declaration in scope here, or adds one, and points the attribute
    // at it.
    if (attr->ns != nullptr)
        xmlReconciliateNs(m_node->doc, m_node);
    return true;
}

bool XMLElement::removeAttribute(const QString& qualifiedName)
{
    if (m_node == nullptr)
        return false;
    xmlAttr* attribute = findAttribute(m_node, qualifiedName);
    if (attribute == nullptr)
        return false;
    auto* node = reinterpret_cast<xmlNode*>(attribute);
    xmlUnlinkNode(node);
    // Unlinked but not freed, so handles to the attribute stay usable.
    XMLOwner::representative(m_owner)->addFreeNode(node);
    return true;
}

void XMLElement::addNamespace(const QString& prefix, const QString& uri)
{
    if (m_node == nullptr)
        return;
    const QByteArray prefixUtf8 = prefix.toUtf8();
    const QByteArray uriUtf8 = uri.toUtf8();
    // libxml2 marks the default namespace by a null prefix, and xmlStrEqual treats null and "" as
    // different, so an empty prefix must become null to find an existing default declaration.
    const xmlChar* prefixCharacters = prefix.isEmpty() ? nullptr : XMLTree::characters(prefixUtf8);
    for (xmlNs* ns = m_node->nsDef; ns != nullptr; ns = ns->next) {
        if (xmlStrEqual(ns->prefix, prefixCharacters) != 0) {
            // Nodes keep pointing at this declaration, so it is changed in place.
            xmlFree(const_cast<xmlChar*>(ns->href));
            // The copy must come from libxml2's allocator, because libxml2 frees it with the
            // declaration. Every node bound to the declaration takes on the new URI.
            ns->href = xmlStrdup(XMLTree::characters(uriUtf8));
            return;
        }
    }
    // Only declares the prefix: no element or attribute is bound to it here, not even one whose
    // literal name starts with that prefix.
    xmlNewNs(m_node, XMLTree::characters(uriUtf8), prefixCharacters);
}

QList<XMLNamespace> XMLElement::namespaces() const
{
    QList<XMLNamespace> result;
    if (m_node == nullptr)
        return result;
    for (xmlNs* ns = m_node->nsDef; ns != nullptr; ns = ns->next)
        result.append({XMLTree::toString(ns->prefix), XMLTree::toString(ns->href)});
    return result;
}

std::optional<QString> XMLElement::resolveNamespaceForPrefix(const QString& prefix) const
{
    if (m_node == nullptr)
        return std::nullopt;
    const QByteArray utf8 = prefix.toUtf8();
    // Searches this element first and then its ancestors, so the nearest declaration of the prefix
    // wins.
    xmlNs* ns = xmlSearchNs(m_node->doc, m_node, prefix.isEmpty() ? nullptr : XMLTree::characters(utf8));
    if (ns == nullptr)
        return std::nullopt;
    return XMLTree::toString(ns->href);
}

std::optional<QString> XMLElement::resolvePrefixForNamespaceURI(const QString& uri) const
{
    if (m_node == nullptr)
        return std::nullopt;
    const QByteArray utf8 = uri.toUtf8();
    // Passes over a declaration whose prefix is redeclared closer to this element, since that
    // prefix would mean another URI here.
    xmlNs* ns = xmlSearchNsByHref(m_node->doc, m_node, XMLTree::characters(utf8));
    if (ns == nullptr)
        return std::nullopt;
    // An empty string here means the default namespace, while nullopt above means the URI isn't
    // bound in scope.
    return XMLTree::toString(ns->prefix);
}

void XMLElement::setUsesCompactEmptyForm(bool compact)
{
    // The mark belongs to the node, not to this handle, so other handles to the same element see
    // it too.
    XMLTree::setCompact(m_node, compact);
}

bool XMLElement::usesCompactEmptyForm() const
{
    return XMLTree::isCompact(m_node);
}

} // namespace nvl
