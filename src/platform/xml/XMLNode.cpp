/*
 * Builds, navigates, edits, copies, searches and serialises libxml2 nodes through light handles,
 * each pairing a raw node pointer with a shared owner of the memory. A built node starts on the
 * free list of an owner of its own, and structural edits go through XMLTree, which works on node
 * and owner together. Navigation passes the receiver's owner on to the handle it returns, so the
 * new handle keeps the same memory alive. After a merge that owner may only forward to another, so
 * code here that registers a further node asks for the representative first. The XPath queries
 * share one evaluation helper and differ in how they convert its result.
 */
#include "platform/xml/XMLNode.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"
#include "platform/xml/XMLError.h"
#include "platform/xml/XMLOwner.h"
#include "platform/xml/XMLTree.h"
#include "platform/xml/XmlHandles.h"

#include <libxml/xpathInternals.h>

#include <QCoreApplication>

namespace nvl {

namespace {

// Receives libxml2's structured errors during an evaluation; userData is the QStringList set up in
// evaluateXPath. Messages usually end in a line break, hence the trimming before they are joined
// into one description.
void collectXPathError(void* userData, xmlError* error)
{
    auto* messages = static_cast<QStringList*>(userData);
    if (error != nullptr && error->message != nullptr)
        messages->append(QString::fromUtf8(error->message).trimmed());
}

Error xpathError(const QString& expression, const QStringList& messages)
{
    QString description =
        QCoreApplication::translate("XMLNode", "The XPath expression “%1” could not be evaluated.").arg(expression);
    // The parser messages are appended after arg() has run, so a percent sign in them is not taken
    // for a placeholder.
    if (!messages.isEmpty())
        description += QLatin1Char(' ') + messages.join(QLatin1Char(' '));
    return Error(XMLError::Domain, XMLError::XPathFailed, description);
}

// The element whose namespace declarations are in scope for XPath from `node`.
xmlNode* scopeElement(xmlNode* node)
{
    // A document node carries no declarations itself, so its root element stands in. The result is
    // null for a document without a root, and also for a text, comment or attribute that has no
    // element above it; then only the caller's prefixes are registered.
    if (XMLTree::isDocument(node))
        return xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node));
    while (node != nullptr && node->type != XML_ELEMENT_NODE)
        node = node->parent;
    return node;
}

// Compiles and evaluates the expression with `node` as context node. A null node, a failed context
// and a failed evaluation all come back as XPathFailed, so the queries need no null check of their
// own.
[[nodiscard]] Result<xml::XPathObjectPtr> evaluateXPath(xmlNode* node, const QString& expression,
                                                        const QHash<QString, QString>& namespaces)
{
    // Declared before the context, which holds a pointer to this list and must not outlive it.
    QStringList messages;
    if (node == nullptr)
        return Unexpected(xpathError(expression, {}));
    xml::XPathContextPtr context(xmlXPathNewContext(XMLTree::documentOf(node)));
    if (!context)
        return Unexpected(xpathError(expression, {}));
    context->node = node;
    context->error = collectXPathError;
    context->userData = &messages;

    if (xmlNode* scope = scopeElement(node)) {
        // The array belongs to the caller and is freed below, but the xmlNs entries in it still
        // belong to the tree and must not be freed.
        if (xmlNs** inScope = xmlGetNsList(scope->doc, scope)) {
            for (xmlNs** entry = inScope; *entry != nullptr; ++entry) {
                // A default namespace has no prefix to register. In XPath 1.0 an unprefixed name
                // test matches only names in no namespace, so elements under a default namespace
                // need a prefix supplied through `namespaces`.
                if ((*entry)->prefix != nullptr)
                    xmlXPathRegisterNs(context.get(), (*entry)->prefix, (*entry)->href);
            }
            xmlFree(inScope);
        }
    }
    // Registered after the prefixes in scope, so that a caller's binding replaces a declared one
    // with the same prefix.
    for (auto it = namespaces.cbegin(); it != namespaces.cend(); ++it) {
        const QByteArray prefix = it.key().toUtf8();
        const QByteArray uri = it.value().toUtf8();
        xmlXPathRegisterNs(context.get(), XMLTree::characters(prefix), XMLTree::characters(uri));
    }

    const QByteArray utf8 = expression.toUtf8();
    XMLMessageCapture capture;
    xml::XPathObjectPtr result(xmlXPathEvalExpression(XMLTree::characters(utf8), context.get()));
    // Messages from the context's own handler come first; the capture is consulted only when that
    // handler collected none.
    if (!result)
        return Unexpected(xpathError(expression, messages.isEmpty() ? capture.messages() : messages));
    return result;
}

} // namespace

// A null node drops the owner too, so a null handle never keeps memory alive. The builders rely on
// this when libxml2 returns no node: addFreeNode ignores the null and the caller gets a null
// handle.
XMLNode::XMLNode(std::shared_ptr<XMLOwner> owner, xmlNode* node) : m_owner(std::move(owner)), m_node(node)
{
    if (m_node == nullptr)
        m_owner.reset();
}

XMLNode XMLNode::text(const QString& stringValue)
{
    auto owner = XMLTree::newOwner();
    const QByteArray utf8 = stringValue.toUtf8();
    // Created without a document and listed as a free node, so the owner frees it if it is never
    // linked. The text is read up to its first NUL character.
    xmlNode* node = xmlNewDocText(nullptr, XMLTree::characters(utf8));
    owner->addFreeNode(node);
    return XMLNode(owner, node);
}

XMLNode XMLNode::cdata(const QString& stringValue)
{
    return cdataFromUtf8(stringValue.toUtf8());
}

XMLNode XMLNode::cdataFromUtf8(const QByteArray& utf8)
{
    auto owner = XMLTree::newOwner();
    // The length is passed explicitly, so unlike text() this does not stop at a NUL byte.
    xmlNode* node = xmlNewCDataBlock(nullptr, XMLTree::characters(utf8), int(utf8.size()));
    owner->addFreeNode(node);
    return XMLNode(owner, node);
}

XMLNode XMLNode::comment(const QString& stringValue)
{
    auto owner = XMLTree::newOwner();
    const QByteArray utf8 = stringValue.toUtf8();
    xmlNode* node = xmlNewDocComment(nullptr, XMLTree::characters(utf8));
    owner->addFreeNode(node);
    return XMLNode(owner, node);
}

XMLNode XMLNode::processingInstruction(const QString& name, const QString& stringValue)
{
    auto owner = XMLTree::newOwner();
    const QByteArray target = name.toUtf8();
    const QByteArray content = stringValue.toUtf8();
    // An empty string becomes null content, giving an instruction with a target only.
    xmlNode* node = xmlNewDocPI(nullptr, XMLTree::characters(target),
                                stringValue.isEmpty() ? nullptr : XMLTree::characters(content));
    owner->addFreeNode(node);
    return XMLNode(owner, node);
}

XMLNode XMLNode::attribute(const QString& qualifiedName, const QString& stringValue)
{
    auto owner = XMLTree::newOwner();
    const QByteArray name = qualifiedName.toUtf8();
    // xmlNewDocProp would read entity references out of a value; the value is set as plain text.
    xmlAttr* attribute = xmlNewDocProp(nullptr, XMLTree::characters(name), nullptr);
    XMLTree::setAttributeValue(attribute, stringValue);
    auto* node = reinterpret_cast<xmlNode*>(attribute);
    owner->addFreeNode(node);
    return XMLNode(owner, node);
}

XMLNode::Kind XMLNode::kind() const
{
    if (m_node == nullptr)
        return Kind::Invalid;
    switch (m_node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return Kind::Document;
    case XML_ELEMENT_NODE:
        return Kind::Element;
    case XML_ATTRIBUTE_NODE:
        return Kind::Attribute;
    case XML_TEXT_NODE:
        return Kind::Text;
    case XML_CDATA_SECTION_NODE:
        return Kind::CDATA;
    case XML_COMMENT_NODE:
        return Kind::Comment;
    case XML_PI_NODE:
        return Kind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE:
        return Kind::EntityReference;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return Kind::DocumentType;
    default:
        return Kind::Other;
    }
}

QString XMLNode::name() const
{
    return XMLTree::qualifiedName(m_node);
}

// Null handles, empty names and kinds other than element, attribute and processing instruction are
// left unchanged.
void XMLNode::setName(const QString& qualifiedName)
{
    if (m_node == nullptr || qualifiedName.isEmpty())
        return;
    const xmlElementType type = m_node->type;
    if (type != XML_ELEMENT_NODE && type != XML_ATTRIBUTE_NODE && type != XML_PI_NODE)
        return;
    if (type == XML_PI_NODE) {
        // A target has no namespace, so a colon in it is kept as it stands.
        const QByteArray utf8 = qualifiedName.toUtf8();
        xmlNodeSetName(m_node, XMLTree::characters(utf8));
        return;
    }
    // Bind to a namespace the way a parser would read the new name in this place.
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    // An attribute looks up its prefix from the element that carries it; without one there is no
    // scope, and a prefixed name is kept literally.
    xmlNode* scope = type == XML_ATTRIBUTE_NODE ? m_node->parent : m_node;
    xmlNs* ns = nullptr;
    QString storedName = qualifiedName;
    // With "itunes" declared in scope, "itunes:image" is stored as "image" plus the namespace
    // pointer. Undeclared, the whole "itunes:image" is stored with no namespace, and prefix() and
    // localName() split it at the colon when asked.
    if (colon > 0) {
        const QByteArray prefix = qualifiedName.left(colon).toUtf8();
        ns = scope != nullptr ? xmlSearchNs(m_node->doc, scope, XMLTree::characters(prefix)) : nullptr;
        if (ns != nullptr)
            storedName = qualifiedName.mid(colon + 1);
    } else if (type == XML_ELEMENT_NODE) {
        // An unprefixed element takes the default namespace in scope, if there is one. An
        // unprefixed attribute does not, as the XML namespace rules give it none.
        ns = xmlSearchNs(m_node->doc, m_node, nullptr);
    }
    const QByteArray utf8 = storedName.toUtf8();
    xmlNodeSetName(m_node, XMLTree::characters(utf8));
    // Assigned even when null, so a binding left from the old name does not survive the renaming.
    m_node->ns = ns;
}

QString XMLNode::prefix() const
{
    if (m_node == nullptr || (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE))
        return {};
    if (m_node->ns != nullptr)
        return XMLTree::toString(m_node->ns->prefix);
    const QString qualified = XMLTree::toString(m_node->name);
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : qualified.left(colon);
}

QString XMLNode::localName() const
{
    if (m_node == nullptr)
        return {};
    if (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE)
        return name();
    const QString stored = XMLTree::toString(m_node->name);
    if (m_node->ns != nullptr)
        return stored;
    const qsizetype colon = stored.indexOf(QLatin1Char(':'));
    return colon < 0 ? stored : stored.mid(colon + 1);
}

QString XMLNode::namespaceURI() const
{
    if (m_node == nullptr || (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE) ||
        m_node->ns == nullptr)
        return {};
    return XMLTree::toString(m_node->ns->href);
}

QString XMLNode::stringValue() const
{
    if (m_node == nullptr)
        return {};
    // An element or attribute of one text or CDATA child, as most of a feed's are, reads the
    // child's text in place instead of a copy gathered first (feedxml_bench: ratio read).
    if (const xmlNode* child = m_node->children;
        (m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE) && child != nullptr &&
        child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
        return XMLTree::toString(child->content != nullptr ? child->content : BAD_CAST "");
    }
    // xmlNodeGetContent returns a newly allocated string, which the smart pointer frees after the
    // conversion.
    xml::CharPtr content(xmlNodeGetContent(m_node));
    return XMLTree::toString(content.get());
}

void XMLNode::setStringValue(const QString& stringValue)
{
    if (m_node == nullptr)
        return;
    const QByteArray utf8 = stringValue.toUtf8();
    switch (m_node->type) {
    case XML_ELEMENT_NODE: {
        XMLTree::removeAllChildren(m_owner, m_node);
        if (!stringValue.isEmpty()) {
            xmlNode* text = xmlNewDocText(m_node->doc, XMLTree::characters(utf8));
            // The new text is listed as free before it is linked, because linking takes it off
            // that list. m_owner may have been absorbed by a merge, so the node must be registered
            // with the representative that now holds the memory.
            XMLOwner::representative(m_owner)->addFreeNode(text);
            XMLTree::link(m_owner, m_node, m_owner, text, nullptr);
        }
        break;
    }
    case XML_ATTRIBUTE_NODE:
        XMLTree::setAttributeValue(reinterpret_cast<xmlAttr*>(m_node), stringValue);
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // Plain text for these kinds; nothing is parsed out of it.
        xmlNodeSetContent(m_node, XMLTree::characters(utf8));
        break;
    default:
        break;
    }
}

XMLNode XMLNode::parent() const
{
    if (m_node == nullptr || m_node->parent == nullptr)
        return {};
    return XMLNode(m_owner, m_node->parent);
}

XMLDocument XMLNode::rootDocument() const
{
    if (m_node == nullptr)
        return {};
    if (XMLTree::isDocument(m_node))
        return XMLDocument(m_owner, reinterpret_cast<xmlDoc*>(m_node));
    // Climbs the parents instead of reading the node's doc pointer: a node made by copy() keeps
    // the doc of its source while being in no tree, and must answer null here.
    xmlNode* top = m_node;
    while (top->parent != nullptr)
        top = top->parent;
    if (!XMLTree::isDocument(top))
        return {};
    return XMLDocument(m_owner, reinterpret_cast<xmlDoc*>(top));
}

QList<XMLNode> XMLNode::children() const
{
    QList<XMLNode> result;
    if (m_node == nullptr || (m_node->type != XML_ELEMENT_NODE && !XMLTree::isDocument(m_node)))
        return result;
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (XMLTree::isListedChild(child))
            result.append(XMLNode(m_owner, child));
    }
    return result;
}

qsizetype XMLNode::childCount() const
{
    if (m_node == nullptr || (m_node->type != XML_ELEMENT_NODE && !XMLTree::isDocument(m_node)))
        return 0;
    qsizetype count = 0;
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        if (XMLTree::isListedChild(child))
            ++count;
    }
    return count;
}

XMLNode XMLNode::childAt(qsizetype index) const
{
    if (m_node == nullptr || index < 0 || (m_node->type != XML_ELEMENT_NODE && !XMLTree::isDocument(m_node)))
        return {};
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        // The index counts down only on listed children. For index 1 in a document holding a
        // document type, a comment and a root element, the first is skipped, the comment lowers
        // the index to 0 and the root is returned.
        if (XMLTree::isListedChild(child) && index-- == 0)
            return XMLNode(m_owner, child);
    }
    return {};
}

XMLNode XMLNode::previousSibling() const
{
    if (m_node == nullptr || m_node->parent == nullptr)
        return {};
    for (xmlNode* sibling = m_node->prev; sibling != nullptr; sibling = sibling->prev) {
        // Attributes are chained in a list of their own, so every neighbour there is an attribute
        // and the filter for listed children does not apply.
        if (m_node->type == XML_ATTRIBUTE_NODE || XMLTree::isListedChild(sibling))
            return XMLNode(m_owner, sibling);
    }
    return {};
}

XMLNode XMLNode::nextSibling() const
{
    if (m_node == nullptr || m_node->parent == nullptr)
        return {};
    for (xmlNode* sibling = m_node->next; sibling != nullptr; sibling = sibling->next) {
        if (m_node->type == XML_ATTRIBUTE_NODE || XMLTree::isListedChild(sibling))
            return XMLNode(m_owner, sibling);
    }
    return {};
}

qsizetype XMLNode::index() const
{
    // Kinds that children() leaves out have no position, so they answer -1 even with a parent.
    if (m_node == nullptr || m_node->parent == nullptr || !XMLTree::isListedChild(m_node))
        return -1;
    qsizetype position = 0;
    for (xmlNode* sibling = m_node->parent->children; sibling != nullptr; sibling = sibling->next) {
        if (sibling == m_node)
            return position;
        if (XMLTree::isListedChild(sibling))
            ++position;
    }
    return -1;
}

bool XMLNode::addChild(const XMLNode& child)
{
    return XMLTree::link(m_owner, m_node, child.m_owner, child.m_node, nullptr);
}

// The index refers to the children as they stand before the move. Moving a to index 2 in a, b, c
// puts it in front of c, giving b, a, c, where a ends at index 1.
bool XMLNode::insertChild(const XMLNode& child, qsizetype index)
{
    const qsizetype count = childCount();
    if (index < 0 || index > count)
        return false;
    if (index == count)
        return addChild(child);
    XMLNode before = childAt(index);
    // Already in the requested place; linking a node in front of itself would make no sense.
    if (before == child)
        return true;
    return XMLTree::link(m_owner, m_node, child.m_owner, child.m_node, before.m_node);
}

bool XMLNode::replaceChildAt(qsizetype index, const XMLNode& child)
{
    XMLNode old = childAt(index);
    if (old.isNull())
        return false;
    if (old == child)
        return true;
    // The new child is linked in front of the old one before that is taken out, so when the link
    // is refused the old child is still in place.
    if (!XMLTree::link(m_owner, m_node, child.m_owner, child.m_node, old.m_node))
        return false;
    XMLTree::detach(m_owner, old.m_node);
    return true;
}

bool XMLNode::removeChildAt(qsizetype index)
{
    XMLNode old = childAt(index);
    if (old.isNull())
        return false;
    XMLTree::detach(m_owner, old.m_node);
    return true;
}

void XMLNode::detach()
{
    XMLTree::detach(m_owner, m_node);
}

XMLNode XMLNode::copy(CopyDepth depth) const
{
    if (m_node == nullptr)
        return {};
    const bool deep = depth == CopyDepth::Deep;
    if (XMLTree::isDocument(m_node)) {
        // Without the recursive flag the new document has no children, not even a root element.
        xmlDoc* copied = xmlCopyDoc(reinterpret_cast<xmlDoc*>(m_node), deep ? 1 : 0);
        if (copied == nullptr)
            return {};
        if (deep) {
            xmlNode* sourceRoot = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(m_node));
            xmlNode* copiedRoot = xmlDocGetRootElement(copied);
            if (sourceRoot != nullptr && copiedRoot != nullptr)
                XMLTree::copyCompactMarks(sourceRoot, copiedRoot);
        }
        // A copied document shares no memory with its source and so gets an independent owner.
        return XMLDocument(XMLOwner::create(copied), copied);
    }
    // Kinds that are neither listed children nor attributes, such as a document type, are not
    // copied and give a null handle.
    if (!XMLTree::isListedChild(m_node) && m_node->type != XML_ATTRIBUTE_NODE)
        return {};
    // 1: recursive; 2: the element with its attributes and namespaces only.
    xmlNode* copied = xmlDocCopyNode(m_node, m_node->doc, deep || m_node->type != XML_ELEMENT_NODE ? 1 : 2);
    if (copied == nullptr)
        return {};
    if (deep)
        XMLTree::copyCompactMarks(m_node, copied);
    else
        XMLTree::setCompact(copied, XMLTree::isCompact(m_node));
    // The copy keeps a pointer to the source's document, so it joins the same owner. That keeps
    // the document alive as long as the copy, and the owner's destructor frees unlinked nodes
    // before documents.
    std::shared_ptr<XMLOwner> owner = XMLOwner::representative(m_owner);
    owner->addFreeNode(copied);
    return XMLNode(owner, copied);
}

Result<QList<XMLNode>> XMLNode::nodesForXPath(const QString& expression,
                                              const QHash<QString, QString>& namespaces) const
{
    auto result = evaluateXPath(m_node, expression, namespaces);
    if (!result)
        return Unexpected(result.error());
    const xmlXPathObject* object = result->get();
    // An expression such as "count(item)" yields a number and is reported as an error. A node set
    // that matches nothing is a success with an empty list.
    if (object->type != XPATH_NODESET) {
        return Unexpected(Error(
            XMLError::Domain, XMLError::XPathFailed,
            QCoreApplication::translate("XMLNode", "The XPath expression “%1” selects no nodes.").arg(expression)));
    }
    QList<XMLNode> nodes;
    if (const xmlNodeSet* set = object->nodesetval) {
        nodes.reserve(set->nodeNr);
        for (int index = 0; index < set->nodeNr; ++index) {
            xmlNode* node = set->nodeTab[index];
            // Namespace nodes of a result are temporary copies freed with it.
            if (node != nullptr && node->type != XML_NAMESPACE_DECL)
                nodes.append(XMLNode(m_owner, node));
        }
    }
    return nodes;
}

Result<QString> XMLNode::stringForXPath(const QString& expression, const QHash<QString, QString>& namespaces) const
{
    auto result = evaluateXPath(m_node, expression, namespaces);
    if (!result)
        return Unexpected(result.error());
    // For a node set this is the string value of its first node in document order, or the empty
    // string when nothing matched.
    xml::CharPtr text(xmlXPathCastToString(result->get()));
    return XMLTree::toString(text.get());
}

Result<double> XMLNode::numberForXPath(const QString& expression, const QHash<QString, QString>& namespaces) const
{
    auto result = evaluateXPath(m_node, expression, namespaces);
    if (!result)
        return Unexpected(result.error());
    // Converts by the XPath rules: true gives 1, while text that is no number and an empty node
    // set give NaN. NaN is returned as a success, so callers must test for it.
    return xmlXPathCastToNumber(result->get());
}

// A failed serialisation also answers an empty string; the error itself is dropped.
QString XMLNode::XMLString(XMLOutputOptions options) const
{
    if (m_node == nullptr)
        return {};
    auto data = XMLTree::serialize(m_node, options, "UTF-8");
    if (!data)
        return {};
    QString text = QString::fromUtf8(*data);
    if (m_node->type == XML_ATTRIBUTE_NODE)
        text = text.trimmed();
    else if (XMLTree::isDocument(m_node) && text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void XMLNode::releaseInBackground()
{
    m_node = nullptr;
    // The reference must be moved, not copied. XMLOwner queues only a sole reference; a copy kept
    // here would raise the count to 2, and the reset below would then free the tree on the calling
    // thread.
    XMLOwner::releaseInBackground(std::move(m_owner));
    m_owner.reset();
}

XMLElement XMLNode::toElement() const
{
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE)
        return {};
    return XMLElement(m_owner, m_node);
}

} // namespace nvl
