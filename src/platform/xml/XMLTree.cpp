/*
 * Edits libxml2 trees for the handle classes and writes them out as XML bytes. Linking and
 * unlinking pass nodes between a parent and an XMLOwner's list of free nodes, so a node taken out
 * of a tree stays alive for the handles that point at it. Marks kept in each node's _private field
 * record how an empty element is to be written. Serialising reads those marks, changes the tree
 * for the duration of the write and restores it before returning, while an XMLMessageCapture
 * gathers libxml2's messages for the error text.
 */
#include "platform/xml/XMLTree.h"

#include "platform/xml/XMLError.h"
#include "platform/xml/XMLOwner.h"
#include "platform/xml/XmlHandles.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <QByteArrayView>
#include <QCoreApplication>
#include <QVarLengthArray>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace nvl {

namespace {

// A node's _private field points at the slot of its marks, or is null for none: addresses of our
// own, so that a pointer put there by anyone else never reads as a mark.
char markSlots[4];

} // namespace

// The old handlers are read in the initialiser list, before the body replaces them. Captures may
// nest if they end in reverse order, since each one puts back what it found.
XMLMessageCapture::XMLMessageCapture()
    : m_previousGeneric(xmlGenericError), m_previousGenericContext(xmlGenericErrorContext),
      m_previousStructured(xmlStructuredError), m_previousStructuredContext(xmlStructuredErrorContext)
{
    // libxml2 keeps this object's address as the context, so the object must stay where it is
    // until the destructor runs.
    xmlSetGenericErrorFunc(this, collectGeneric);
    xmlSetStructuredErrorFunc(this, collectStructured);
}

XMLMessageCapture::~XMLMessageCapture()
{
    xmlSetGenericErrorFunc(m_previousGenericContext, m_previousGeneric);
    xmlSetStructuredErrorFunc(m_previousStructuredContext, m_previousStructured);
}

void XMLMessageCapture::collectGeneric(void* context, const char* format, ...)
{
    // Longer messages are cut to 511 bytes and the terminating NUL.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    auto* capture = static_cast<XMLMessageCapture*>(context);
    // libxml2 reports some messages in pieces; keep a bounded amount.
    if (capture->m_messages.size() < 100)
        capture->m_messages.append(QString::fromUtf8(text).trimmed());
}

void XMLMessageCapture::collectStructured(void* context, xmlError* error)
{
    auto* capture = static_cast<XMLMessageCapture*>(context);
    if (error != nullptr && error->message != nullptr && capture->m_messages.size() < 100)
        capture->m_messages.append(QString::fromUtf8(error->message).trimmed());
}

void XMLTree::initializeLibrary()
{
    // Threads that arrive during the first call wait until it has finished, so none goes on with a
    // half initialised library.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

QString XMLTree::toString(const xmlChar* text)
{
    if (text == nullptr)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

bool XMLTree::isDocument(const xmlNode* node)
{
    return node != nullptr && (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE);
}

bool XMLTree::isListedChild(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return true;
    default:
        return false;
    }
}

xmlDoc* XMLTree::documentOf(xmlNode* node)
{
    if (node == nullptr)
        return nullptr;
    // xmlDoc starts with the same fields as xmlNode, which is what allows a document to travel as
    // an xmlNode pointer and be cast back here.
    if (isDocument(node))
        return reinterpret_cast<xmlDoc*>(node);
    return node->doc;
}

// Gives "svg:rect" for prefix "svg" and local name "rect", and just "rect" when the namespace has
// no prefix. Kinds without a name of their own, such as text and comments, give a null string.
// Attributes can be passed as xmlNode because xmlAttr has the same leading fields, up to and
// including ns.
QString XMLTree::qualifiedName(const xmlNode* node)
{
    if (node == nullptr)
        return {};
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (node->ns != nullptr && node->ns->prefix != nullptr) {
            // One string made from the joined bytes, not three (feedxml_bench: ratio read).
            const QByteArrayView prefix(reinterpret_cast<const char*>(node->ns->prefix));
            const QByteArrayView localName(reinterpret_cast<const char*>(node->name));
            QVarLengthArray<char, 128> joined;
            joined.reserve(prefix.size() + 1 + localName.size());
            joined.append(prefix.data(), prefix.size());
            joined.append(':');
            joined.append(localName.data(), localName.size());
            return QString::fromUtf8(joined.constData(), joined.size());
        }
        return toString(node->name);
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return toString(node->name);
    default:
        return {};
    }
}

std::shared_ptr<XMLOwner> XMLTree::newOwner()
{
    initializeLibrary();
    return XMLOwner::create(nullptr);
}

// Does nothing for a node without a parent, so a node that is already free is not added to the
// list twice.
void XMLTree::detach(const std::shared_ptr<XMLOwner>& owner, xmlNode* node)
{
    if (node == nullptr || node->parent == nullptr || isDocument(node))
        return;
    // Unlinking comes first: the namespace step below then searches the subtree alone and declares
    // there what it no longer finds above.
    xmlUnlinkNode(node);
    // Namespaces the subtree used from its old ancestors are declared on it again.
    if (node->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(node->doc, node);
    // Owners can have been merged by link(), so the node goes to the one that now stands for the
    // group.
    XMLOwner::representative(owner)->addFreeNode(node);
}

// All refusals come before the merge, so a false answer leaves both trees and both owners as they
// were.
bool XMLTree::link(const std::shared_ptr<XMLOwner>& parentOwner, xmlNode* parent,
                   const std::shared_ptr<XMLOwner>& childOwner, xmlNode* child, xmlNode* before)
{
    if (parent == nullptr || child == nullptr || !isListedChild(child))
        return false;
    const bool parentIsDocument = isDocument(parent);
    if (!parentIsDocument && parent->type != XML_ELEMENT_NODE)
        return false;
    if (parentIsDocument) {
        if (child->type != XML_ELEMENT_NODE && child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE)
            return false;
        if (child->type == XML_ELEMENT_NODE) {
            // A document has one root element. The root itself is let through, so that it can be
            // moved among the comments and processing instructions beside it.
            xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(parent));
            if (root != nullptr && root != child)
                return false;
        }
    }
    // Starts at the parent itself, so this refuses both a node under itself and a node under one
    // of its descendants; either would close the tree into a ring.
    for (xmlNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (ancestor == child)
            return false;
    }
    if (before != nullptr && (before->parent != parent || before == child))
        return false;

    // From here on one owner answers for both trees, which has to hold before any pointer joins
    // them.
    const std::shared_ptr<XMLOwner> owner = XMLOwner::merge(parentOwner, childOwner);
    // A node without a parent is on the free list and must leave it, as the tree is about to hold
    // it.
    if (child->parent != nullptr)
        xmlUnlinkNode(child);
    else
        owner->removeFreeNode(child);

    // Linked by hand: libxml2's xmlAddChild and siblings merge adjacent text nodes and free the
    // merged one, which would leave handles dangling.
    if (before == nullptr) {
        appendUnlinked(parent, child);
    } else {
        child->parent = parent;
        child->next = before;
        child->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = child;
        else
            parent->children = child;
        // Set last, because the lines above still need the old before->prev to find the left
        // neighbour. parent->last stays valid, as `before` still follows the child.
        before->prev = child;
    }
    xmlDoc* document = documentOf(parent);
    // Updates the whole subtree, and does so before the namespaces are settled against the new
    // document.
    if (child->doc != document)
        xmlSetTreeDoc(child, document);
    if (child->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(document, child);
    return true;
}

// Overwrites the child's sibling and parent pointers without reading them, so a child still linked
// elsewhere would leave its old neighbours pointing at it. The child's doc pointer is left alone.
void XMLTree::appendUnlinked(xmlNode* parent, xmlNode* child)
{
    child->parent = parent;
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last != nullptr)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

void XMLTree::removeAllChildren(const std::shared_ptr<XMLOwner>& owner, xmlNode* parent)
{
    // Each detach moves parent->children on to the next sibling, so taking the first child
    // repeatedly reaches them in order. The removed nodes live on as free nodes of the owner.
    while (parent->children != nullptr) {
        xmlNode* child = parent->children;
        if (!isListedChild(child)) {
            // A document type or similar: not ours to move.
            break;
        }
        detach(owner, child);
    }
}

void XMLTree::setAttributeValue(xmlAttr* attribute, const QString& value)
{
    // Attribute text children are never handed out, so they can be freed right away.
    if (attribute->children != nullptr)
        xmlFreeNodeList(attribute->children);
    // Cleared before the new text is made: if that allocation fails, the attribute is left without
    // a value instead of pointing at freed nodes.
    attribute->children = nullptr;
    attribute->last = nullptr;
    const Utf8Text utf8(value);
    xmlNode* text = xmlNewDocTextLen(attribute->doc, utf8.characters(), utf8.size());
    if (text == nullptr)
        return;
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    attribute->children = text;
    attribute->last = text;
}

namespace {

// The slot's index is the set of marks: slot 3 means CompactEmptyMark (1) and CleanMark (2)
// together. Null or an unknown pointer matches no slot and reads as 0.
unsigned marksOf(const xmlNode* node)
{
    const auto* slot = static_cast<const char*>(node->_private);
    for (unsigned marks = 1; marks < std::size(markSlots); ++marks) {
        if (slot == &markSlots[marks])
            return marks;
    }
    return 0;
}

// `marks` must be below 4, the number of slots. A further mark needs the array doubled, as every
// combination has its own slot.
void setMarksOf(xmlNode* node, unsigned marks)
{
    node->_private = marks == 0 ? nullptr : &markSlots[marks];
}

} // namespace

bool XMLTree::hasMark(const xmlNode* node, Mark mark)
{
    return (marksOf(node) & mark) != 0;
}

// Reads the other marks and writes them back, so changing one keeps the rest.
void XMLTree::setMark(xmlNode* node, Mark mark, bool set)
{
    const unsigned marks = marksOf(node);
    setMarksOf(node, set ? marks | mark : marks & ~unsigned(mark));
}

void XMLTree::setCompact(xmlNode* node, bool compact)
{
    if (node != nullptr && node->type == XML_ELEMENT_NODE)
        setMark(node, CompactEmptyMark, compact);
}

bool XMLTree::isCompact(const xmlNode* node)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && hasMark(node, CompactEmptyMark);
}

void XMLTree::copyCompactMarks(const xmlNode* source, xmlNode* copy)
{
    // Copies can merge adjacent text nodes, never elements, so elements pair up in order.
    std::vector<std::pair<const xmlNode*, xmlNode*>> pending{{source, copy}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (from->type != XML_ELEMENT_NODE || to->type != XML_ELEMENT_NODE)
            continue;
        // Only the compact mark is carried over; a CleanMark on the source is dropped, so the copy
        // counts as not yet cleaned.
        setMarksOf(to, marksOf(from) & CompactEmptyMark);
        const xmlNode* fromChild = from->children;
        xmlNode* toChild = to->children;
        while (true) {
            while (fromChild != nullptr && fromChild->type != XML_ELEMENT_NODE)
                fromChild = fromChild->next;
            while (toChild != nullptr && toChild->type != XML_ELEMENT_NODE)
                toChild = toChild->next;
            if (fromChild == nullptr || toChild == nullptr)
                break;
            // Pushed in pairs, so the order in which the stack is emptied does not matter for the
            // matching.
            pending.emplace_back(fromChild, toChild);
            fromChild = fromChild->next;
            toChild = toChild->next;
        }
    }
}

// The element must have no children, as its child pointers are overwritten unread. serialize()
// takes the placeholder out again, while XMLTreeCleaner leaves it in the tree.
xmlNode* XMLTree::openEmptyElement(xmlNode* element)
{
    xmlNode* placeholder = xmlNewDocText(element->doc, reinterpret_cast<const xmlChar*>(""));
    if (placeholder != nullptr) {
        placeholder->parent = element;
        element->children = placeholder;
        element->last = placeholder;
    }
    return placeholder;
}

Result<QByteArray> XMLTree::serialize(xmlNode* node, XMLOutputOptions options, const char* encoding,
                                      qsizetype expectedSize)
{
    xmlDoc* document = documentOf(node);

    // libxml2 writes every childless element self-closing. Elements not marked compact get an
    // empty text child for the duration of the write, which yields a start and an end tag.
    std::vector<xmlNode*> placeholders;
    // With CompactEmptyElements set the marks are not consulted and every childless element is
    // written self-closing. XMLTreeCleaner relies on this after adding the placeholders in its own
    // pass.
    if (!options.testFlag(XMLOutputOption::CompactEmptyElements)) {
        // Document order through the nodes' own links, without a stack.
        xmlNode* current = node;
        while (current != nullptr) {
            if (current->type == XML_ELEMENT_NODE || isDocument(current)) {
                if (current->children != nullptr) {
                    current = current->children;
                    continue;
                }
                if (current->type == XML_ELEMENT_NODE && !isCompact(current)) {
                    if (xmlNode* placeholder = openEmptyElement(current))
                        placeholders.push_back(placeholder);
                }
            }
            // Climbs to the nearest node with a next sibling, stopping at the top so the walk
            // stays inside the subtree. In <a><b><c/></b><d/></a>, c has no sibling, so the walk
            // climbs to b and goes on to d; from d it climbs to a and ends.
            while (current != node && current->next == nullptr)
                current = current->parent;
            current = current == node ? nullptr : current->next;
        }
    }

    XMLMessageCapture capture;
    // Written straight into the result, without an intermediate buffer to grow and copy.
    QByteArray bytes;
    if (expectedSize > 0)
        bytes.reserve(expectedSize);
    // Stays -1 when no save context can be made, so that case is reported as a failure too.
    long written = -1;
    {
        // XML syntax for a tree the HTML parser built, too.
        int saveOptions = XML_SAVE_AS_XML;
        if (options.testFlag(XMLOutputOption::PrettyPrint))
            saveOptions |= XML_SAVE_FORMAT;
        if (!isDocument(node))
            saveOptions |= XML_SAVE_NO_DECL;
        // Returning the full length tells libxml2 that everything was taken. No close callback is
        // given, since `bytes` is a local that outlives the context.
        const auto write = [](void* context, const char* data, int length) {
            static_cast<QByteArray*>(context)->append(data, length);
            return length;
        };
        xml::SaveContextPtr context(xmlSaveToIO(write, nullptr, &bytes, encoding, saveOptions));
        // release() gives up the pointer's ownership, so the context is closed once, here, where
        // the result can be checked.
        if (context) {
            written = isDocument(node) ? xmlSaveDoc(context.get(), document) : xmlSaveTree(context.get(), node);
            // Closing flushes the output.
            if (xmlSaveClose(context.release()) < 0)
                written = -1;
        }
    }

    // Runs before the error check, so a failed write restores the tree as well. Each placeholder
    // was its parent's sole child, so clearing both pointers is enough.
    for (xmlNode* placeholder : placeholders) {
        xmlNode* parent = placeholder->parent;
        parent->children = nullptr;
        parent->last = nullptr;
        xmlFreeNode(placeholder);
    }

    // A guess far above the real size leaves no large block half empty behind.
    if (bytes.capacity() - bytes.size() > bytes.size() / 8 + 4096)
        bytes.squeeze();

    if (written < 0) {
        QString description = QCoreApplication::translate("XMLDocument", "The XML text could not be written.");
        if (!capture.messages().isEmpty())
            description += QLatin1Char(' ') + capture.messages().join(QLatin1Char(' '));
        return Unexpected(Error(XMLError::Domain, XMLError::SerializationFailed, description));
    }
    return bytes;
}

} // namespace nvl
