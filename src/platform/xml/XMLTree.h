#pragma once

// Private to the XML layer: only its own sources include this header (see CMakeLists.txt).
#ifndef NVL_XML_LAYER
#error "platform/xml/XMLTree.h is private to the XML layer"
#endif

#include "platform/foundation/Error.h"
#include "platform/xml/XMLNode.h"

#include <libxml/tree.h>

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>

namespace nvl {

// While it lives, libxml2's messages on this thread (generic and structured) are collected instead of
// printed. Parser and XPath contexts have handlers of their own; this catches what the save and
// evaluation code reports through the thread's global handlers.
class XMLMessageCapture final {
public:
    XMLMessageCapture();
    ~XMLMessageCapture();
    XMLMessageCapture(const XMLMessageCapture&) = delete;
    XMLMessageCapture& operator=(const XMLMessageCapture&) = delete;

    const QStringList& messages() const { return m_messages; }

private:
    static void collectGeneric(void* context, const char* format, ...);
    static void collectStructured(void* context, xmlError* error);

    QStringList m_messages;
    xmlGenericErrorFunc m_previousGeneric;
    void* m_previousGenericContext;
    xmlStructuredErrorFunc m_previousStructured;
    void* m_previousStructuredContext;
};

// A text as UTF-8 for libxml2, NUL-terminated. Names and most values are short: they are converted
// on the stack, without the heap allocation of QString::toUtf8 (which gives the same bytes).
class Utf8Text final {
public:
    explicit Utf8Text(QStringView text)
    {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        m_bytes.resize(encoder.requiredSpace(text.size()) + 1);
        char* end = encoder.appendToBuffer(m_bytes.data(), text);
        *end = '\0';
        m_size = int(end - m_bytes.data());
    }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

    const xmlChar* characters() const { return reinterpret_cast<const xmlChar*>(m_bytes.constData()); }
    int size() const { return m_size; }

private:
    QVarLengthArray<char, 256> m_bytes;
    int m_size = 0;
};

// Tree surgery and conversions shared by the node, element and document handles. Internal to the
// XML layer.
class XMLTree final {
public:
    XMLTree() = delete;

    // Once per process, before any other libxml2 call.
    static void initializeLibrary();

    static QString toString(const xmlChar* text);
    static QByteArray toUtf8(const QString& text) { return text.toUtf8(); }
    static const xmlChar* characters(const QByteArray& utf8)
    {
        return reinterpret_cast<const xmlChar*>(utf8.constData());
    }

    static bool isDocument(const xmlNode* node);
    // Nodes that count as children of a parent (see XMLNode::children).
    static bool isListedChild(const xmlNode* node);
    static xmlDoc* documentOf(xmlNode* node);
    static QString qualifiedName(const xmlNode* node);

    // A new owner for a node built outside any document (its libxml2 document is null until it is
    // linked into a document's tree).
    static std::shared_ptr<XMLOwner> newOwner();
    static XMLNode makeNode(std::shared_ptr<XMLOwner> owner, xmlNode* node) { return XMLNode(std::move(owner), node); }

    // Unlinks the node from its tree and keeps it as a free node of the owner.
    static void detach(const std::shared_ptr<XMLOwner>& owner, xmlNode* node);
    // Links `child` (of `childOwner`) under `parent` (of `parentOwner`) before `before`, or at the
    // end when `before` is null. Checks everything XMLNode::addChild promises.
    static bool link(const std::shared_ptr<XMLOwner>& parentOwner, xmlNode* parent,
                     const std::shared_ptr<XMLOwner>& childOwner, xmlNode* child, xmlNode* before);
    // Links a node that is in no tree as the last child of `parent`, by hand: libxml2's xmlAddChild
    // merges adjacent text nodes and frees the merged one, which would leave handles dangling.
    // Documents, owners and namespaces are the caller's to settle.
    static void appendUnlinked(xmlNode* parent, xmlNode* child);
    // Replaces every child of an element by the given nodes (none: no child).
    static void removeAllChildren(const std::shared_ptr<XMLOwner>& owner, xmlNode* parent);
    // Replaces the value of an attribute node by one text child.
    static void setAttributeValue(xmlAttr* attribute, const QString& value);

    // Marks the layer keeps on nodes, in their _private field (which nothing else uses).
    enum Mark : unsigned {
        // An element written as one self-closing tag while it has no children.
        CompactEmptyMark = 0x1,
        // An element or CDATA section that an XMLTreeCleaner has already cleaned.
        CleanMark = 0x2,
    };
    static bool hasMark(const xmlNode* node, Mark mark);
    static void setMark(xmlNode* node, Mark mark, bool set);

    static void setCompact(xmlNode* node, bool compact);
    static bool isCompact(const xmlNode* node);
    // Carries the compact marks from a tree to its copy (elements in the same order).
    static void copyCompactMarks(const xmlNode* source, xmlNode* copy);
    // Gives an element without children an empty text child, which makes libxml2 write a start
    // and an end tag instead of one self-closing tag. Answers the child (null when out of memory).
    static xmlNode* openEmptyElement(xmlNode* element);

    // Serialises a node or document, in XML syntax even when it was parsed as HTML. `encoding`
    // null: the document's own encoding. `expectedSize`: room to take for the bytes up front.
    [[nodiscard]] static Result<QByteArray> serialize(xmlNode* node, XMLOutputOptions options, const char* encoding,
                                                      qsizetype expectedSize = 0);
};

} // namespace nvl
