/*
 * Parses XML and HTML text into libxml2 trees, edits a document's root, declaration and namespace
 * prefixes, and hands the tree on for writing. fromData works in a fixed order: size limit, parse
 * with messages collected, ownership, root check, entity budget; a document reaches the caller
 * only after passing them. Entity references stay unexpanded in the tree, which lets
 * EntityExpansionCheck add up their text without producing it. The methods work directly on the
 * xmlDoc behind m_node, where null stands for no document.
 */
#include "platform/xml/XMLDocument.h"

#include "platform/xml/XMLError.h"
#include "platform/xml/XMLOwner.h"
#include "platform/xml/XMLTree.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>

#include <QCoreApplication>
#include <QHash>

#include <climits>
#include <vector>

namespace nvl {

namespace {

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using ParserContextPtr = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

struct ParserMessage {
    int line = 0;
    int level = 0;
    QString text;
};

// Structured error handler: keeps the parser's messages instead of printing them.
void collectParserError(void* userData, xmlError* error)
{
    // The parser passes its context as user data, and fromData has stored the address of its
    // message list in _private. That list must therefore outlive the parse.
    auto* context = static_cast<xmlParserCtxt*>(userData);
    if (context == nullptr || context->_private == nullptr || error == nullptr)
        return;
    auto* messages = static_cast<std::vector<ParserMessage>*>(context->_private);
    // Recovery of a badly broken text can report an error per byte; the first ones tell the story.
    if (messages->size() < 100)
        messages->push_back({error->line, int(error->level), QString::fromUtf8(error->message).trimmed()});
}

// Reports the first message of level XML_ERR_ERROR or above, passing over warnings; later errors
// are often consequences of the first. With no such message the fallback text is returned
// unchanged and no line is set, which fromData uses to tell the two cases apart.
Error parseError(const std::vector<ParserMessage>& messages, const QString& fallback)
{
    const ParserMessage* first = nullptr;
    for (const ParserMessage& message : messages) {
        if (message.level >= XML_ERR_ERROR) {
            first = &message;
            break;
        }
    }
    if (first == nullptr)
        return Error(XMLError::Domain, XMLError::ParseFailed, fallback);
    Error error(XMLError::Domain, XMLError::ParseFailed,
                QCoreApplication::translate("XMLDocument", "The XML text is not valid (line %1: %2).")
                    .arg(first->line)
                    .arg(first->text));
    error.setUserInfoValue(XMLError::LineKey, first->line);
    return error;
}

// Measures how much text the entity references of a document stand for, without expanding
// anything, and answers false as soon as it passes the budget. Sizes of entities are memoised, so
// the walk is linear in the size of the tree and the declarations.
class EntityExpansionCheck final {
public:
    EntityExpansionCheck(xmlDoc* document, qint64 budget) : m_document(document), m_budget(budget) {}

    bool passes()
    {
        // References to no declared entity stand for no text: without declarations, nothing to walk
        // (feedxml_bench: ratio read).
        if (!declaresEntities(m_document->intSubset) && !declaresEntities(m_document->extSubset))
            return true;
        qint64 total = 0;
        return addSubtree(reinterpret_cast<xmlNode*>(m_document), total, 0) && total <= m_budget;
    }

private:
    // Limit on entities nested within entities, which bounds the recursion between addSubtree and
    // entitySize. Nested elements don't count towards it, as they wait in a vector.
    static constexpr int MaximumDepth = 512;

    static bool declaresEntities(const xmlDtd* subset)
    {
        return subset != nullptr && (subset->entities != nullptr || subset->pentities != nullptr);
    }

    // Adds to total the text that references below top stand for. The depth counts the entities
    // being looked into: at 0 the walk is in the document itself, whose own text is not counted,
    // while inside an entity plain text counts too. On false, total is incomplete and must not be
    // used.
    bool addSubtree(xmlNode* top, qint64& total, int depth)
    {
        if (depth > MaximumDepth)
            return false;
        std::vector<xmlNode*> pending{top};
        while (!pending.empty()) {
            xmlNode* node = pending.back();
            pending.pop_back();
            switch (node->type) {
            case XML_ENTITY_REF_NODE: {
                // The reference node's own children are left alone: libxml2 points them at the
                // entity's declaration, which entitySize looks up and measures once.
                const qint64 size = entitySize(node->name, depth);
                if (size < 0)
                    return false;
                total += size;
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (depth > 0 && node->content != nullptr)
                    total += xmlStrlen(node->content);
                break;
            case XML_ELEMENT_NODE:
                // Attribute values can hold references too, but hang from properties and not from
                // children, so they are queued separately.
                for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                    for (xmlNode* child = attribute->children; child != nullptr; child = child->next)
                        pending.push_back(child);
                }
                [[fallthrough]];
            case XML_DOCUMENT_NODE:
            case XML_DOCUMENT_FRAG_NODE:
                for (xmlNode* child = node->children; child != nullptr; child = child->next)
                    pending.push_back(child);
                break;
            default:
                break;
            }
            if (total > m_budget)
                return false;
        }
        return true;
    }

    // Bytes of text an entity stands for; -1 when over budget or circular.
    qint64 entitySize(const xmlChar* name, int depth)
    {
        xmlEntity* entity = xmlGetDocEntity(m_document, name);
        // A name without a declaration, or an entity whose content was not loaded, has no nodes to
        // measure and counts as 0.
        if (entity == nullptr || entity->children == nullptr)
            return 0;
        // If a is ten ASCII letters and b is two references to a, b measures 10 + 10 = 20, the
        // second a coming from this map. Three references to b in the document then add 60, with
        // each entity walked once.
        auto known = m_sizes.constFind(entity);
        if (known != m_sizes.cend())
            return known.value();
        m_sizes.insert(entity, -1); // in progress: a reference back to it counts as circular
        qint64 size = 0;
        for (xmlNode* child = entity->children; child != nullptr; child = child->next) {
            if (!addSubtree(child, size, depth + 1))
                return -1;
        }
        m_sizes.insert(entity, size);
        return size;
    }

    xmlDoc* m_document;
    qint64 m_budget;
    QHash<const xmlEntity*, qint64> m_sizes;
};

} // namespace

XMLDocument::XMLDocument(std::shared_ptr<XMLOwner> owner, xmlDoc* document)
    : XMLNode(std::move(owner), reinterpret_cast<xmlNode*>(document))
{
}

xmlDoc* XMLDocument::document() const
{
    // The cast holds because libxml2 gives xmlDoc and xmlNode the same leading fields, type and
    // tree links included.
    return reinterpret_cast<xmlDoc*>(m_node);
}

XMLDocument XMLDocument::create()
{
    XMLTree::initializeLibrary();
    xmlDoc* document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    return XMLDocument(XMLOwner::create(document), document);
}

XMLDocument XMLDocument::create(const XMLElement& rootElement)
{
    XMLDocument document = create();
    document.setRootElement(rootElement);
    return document;
}

Result<XMLDocument> XMLDocument::fromHTMLData(const QByteArray& utf8)
{
    XMLTree::initializeLibrary();
    // htmlReadMemory takes its length as an int, so a larger size must be turned away before the
    // cast below.
    if (utf8.size() > INT_MAX) {
        return Unexpected(Error(XMLError::Domain, XMLError::InputTooLarge,
                                QCoreApplication::translate("XMLDocument", "The HTML text is too large.")));
    }
    xmlDoc* parsed = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (parsed == nullptr) {
        return Unexpected(Error(XMLError::Domain, XMLError::ParseFailed,
                                QCoreApplication::translate("XMLDocument", "The HTML text could not be read.")));
    }
    return XMLDocument(XMLOwner::create(parsed), parsed);
}

Result<XMLDocument> XMLDocument::fromData(const QByteArray& data, const XMLParseOptions& options)
{
    XMLTree::initializeLibrary();
    // Whatever maximum the caller sets, the size must also fit the int that xmlCtxtReadMemory
    // takes.
    const qsizetype limit = std::min<qsizetype>(options.maximumSize, INT_MAX);
    if (data.size() > limit) {
        return Unexpected(Error(
            XMLError::Domain, XMLError::InputTooLarge,
            QCoreApplication::translate("XMLDocument", "The XML text is too large (%1 bytes; at most %2 are read).")
                .arg(data.size())
                .arg(limit)));
    }

    ParserContextPtr context(xmlNewParserCtxt());
    if (!context) {
        return Unexpected(Error(XMLError::Domain, XMLError::ParseFailed,
                                QCoreApplication::translate("XMLDocument", "The XML parser could not be started.")));
    }
    std::vector<ParserMessage> messages;
    context->_private = &messages;
    context->sax->serror = collectParserError;

    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay references, no
    // external subset or entity is loaded, and libxml2's own size and depth limits hold.
    int parserOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT;
    if (options.recover)
        parserOptions |= XML_PARSE_RECOVER;
    if (!options.preserveWhitespace)
        parserOptions |= XML_PARSE_NOBLANKS;

    // Encoding switches report through the thread's handlers, not the context's.
    XMLMessageCapture capture;
    // A null encoding leaves libxml2 to detect it from the byte order mark or the XML declaration;
    // a given one overrides the declaration.
    xmlDoc* parsed =
        xmlCtxtReadMemory(context.get(), data.constData(), int(data.size()), nullptr,
                          options.encoding.isEmpty() ? nullptr : options.encoding.constData(), parserOptions);
    const QString notParsed = QCoreApplication::translate("XMLDocument", "The XML text could not be read.");
    if (parsed == nullptr)
        return Unexpected(parseError(messages, notParsed));
    // Own it before anything else can fail.
    XMLDocument document(XMLOwner::create(parsed), parsed);

    // In recovery mode the parser can return a document without any element. A collected error
    // explains that best; if parseError only gave back the fallback text, the missing root is
    // itself the message.
    if (xmlDocGetRootElement(parsed) == nullptr) {
        Error error = parseError(messages, notParsed);
        if (error.localizedDescription() == notParsed) {
            error = Error(XMLError::Domain, XMLError::ParseFailed,
                          QCoreApplication::translate("XMLDocument", "The XML text has no root element."));
        }
        return Unexpected(error);
    }

    // This comes after the parse because it needs the finished tree and its declarations. On
    // refusal, the document object already owns the tree and releases its hold on return.
    EntityExpansionCheck check(parsed, options.maximumEntityExpansion);
    if (!check.passes()) {
        return Unexpected(Error(
            XMLError::Domain, XMLError::EntityExpansionRefused,
            QCoreApplication::translate("XMLDocument", "The XML text was refused because its entity references expand "
                                                       "to too much text.")));
    }
    return document;
}

namespace {

// Calls visit for every element of the tree below and including root, in document order, without
// recursion (documents nest deeply).
template <class Visit>
void forEachElement(xmlNode* root, Visit visit)
{
    xmlNode* node = root;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            // The visit comes before the step down, so a parent's declarations are handled ahead
            // of its children's.
            visit(node);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // Climbs until a node has a next sibling, but not above root. For a root holding b and d,
        // with c inside b, the order is root, b, c; then c climbs to b, whose sibling d follows,
        // and d climbs to root, which ends the walk.
        while (node != nullptr && node != root && node->next == nullptr) {
            node = node->parent;
        }
        if (node == nullptr || node == root) {
            break;
        }
        node = node->next;
    }
}

bool declaresPrefix(const xmlNode* element, const xmlChar* prefix)
{
    for (const xmlNs* declaration = element->nsDef; declaration != nullptr; declaration = declaration->next) {
        if (xmlStrEqual(declaration->prefix, prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Asks prefixFor for a prefix for each eligible declaration and returns the prefixes in use
// afterwards. Elements and attributes point at their xmlNs, so changing the declaration renames
// them together without touching their names. A null answer keeps the prefix as it is.
QSet<QString> XMLDocument::renameNamespacePrefixes(const std::function<QString(const QString& uri)>& prefixFor)
{
    QSet<QString> prefixes;
    xmlNode* root = xmlDocGetRootElement(document());
    if (root == nullptr) {
        return prefixes;
    }
    const xmlChar* rootURI = root->ns != nullptr ? root->ns->href : nullptr;
    // The names are gathered by their declaration in the same walk (feedxml_bench: ratio read): a
    // document has few declarations and thousands of names in each, and a declaration's prefix is
    // read only once every declaration has its new one.
    QSet<const xmlNs*> namespaces;
    // Neighbouring names mostly share their namespace: one lookup for each run of them.
    const xmlNs* previous = nullptr;
    const auto addName = [&](const xmlNs* ns, const xmlChar* name) {
        if (ns != nullptr) {
            if (ns != previous) {
                namespaces.insert(ns);
                previous = ns;
            }
        } else if (name != nullptr) {
            // A name with a colon but no namespace has an undeclared prefix: "foo:bar" adds foo. A
            // leading colon leaves no prefix to add.
            if (const xmlChar* colon = xmlStrchr(name, ':'); colon != nullptr && colon != name) {
                prefixes.insert(QString::fromUtf8(reinterpret_cast<const char*>(name), int(colon - name)));
            }
        }
    };
    forEachElement(root, [&](xmlNode* element) {
        for (xmlNs* declaration = element->nsDef; declaration != nullptr; declaration = declaration->next) {
            // A default declaration stays as it is on the root, and also further down when it
            // names the root element's own namespace. Other default declarations can be given a
            // prefix.
            if (declaration->href == nullptr ||
                (declaration->prefix == nullptr && (element == root || xmlStrEqual(declaration->href, rootURI)))) {
                continue;
            }
            const QString prefix = prefixFor(XMLTree::toString(declaration->href));
            if (prefix.isNull()) {
                continue;
            }
            const QByteArray utf8 = prefix.toUtf8();
            const xmlChar* wanted = XMLTree::characters(utf8);
            // One element can't declare the same prefix twice, so when another declaration here
            // already has the wanted one, this declaration keeps its old prefix.
            if (xmlStrEqual(declaration->prefix, wanted) || declaresPrefix(element, wanted)) {
                continue;
            }
            // The tree owns this string and frees it with xmlFree, so the replacement has to be
            // allocated by libxml2, not borrowed from the temporary utf8.
            xmlFree(const_cast<xmlChar*>(declaration->prefix));
            declaration->prefix = xmlStrdup(wanted);
        }
        addName(element->ns, element->name);
        for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
            addName(attribute->ns, attribute->name);
        }
    });
    for (const xmlNs* ns : namespaces) {
        if (ns->prefix != nullptr) {
            prefixes.insert(XMLTree::toString(ns->prefix));
        }
    }
    return prefixes;
}

XMLElement XMLDocument::rootElement() const
{
    if (m_node == nullptr)
        return {};
    return XMLElement(m_owner, xmlDocGetRootElement(document()));
}

void XMLDocument::setRootElement(const XMLElement& element)
{
    if (m_node == nullptr)
        return;
    XMLElement old = rootElement();
    // Setting the current root again must stop here, or the steps below would detach the very
    // element to be linked.
    if (old == element)
        return;
    if (element.isNull()) {
        old.detach();
        return;
    }
    if (old.isNull()) {
        addChild(element);
        return;
    }
    // The new root takes the old one's place among the top-level nodes.
    xmlNode* next = old.m_node->next;
    // Detaching clears the old root's sibling links, which is why next is read first. Comments or
    // processing instructions around the root thus keep their places; a null next means the old
    // root came last.
    old.detach();
    XMLTree::link(m_owner, m_node, element.m_owner, element.m_node, next);
}

QString XMLDocument::version() const
{
    return m_node == nullptr ? QString() : XMLTree::toString(document()->version);
}

void XMLDocument::setVersion(const QString& version)
{
    if (m_node == nullptr)
        return;
    // The document owns its version string, so the old one is freed and a copy put in its place.
    // An empty version is stored as null, the form for none.
    xmlFree(const_cast<xmlChar*>(document()->version));
    const QByteArray utf8 = version.toUtf8();
    document()->version = version.isEmpty() ? nullptr : xmlStrdup(XMLTree::characters(utf8));
}

QString XMLDocument::characterEncoding() const
{
    return m_node == nullptr ? QString() : XMLTree::toString(document()->encoding);
}

void XMLDocument::setCharacterEncoding(const QString& encoding)
{
    if (m_node == nullptr)
        return;
    xmlFree(const_cast<xmlChar*>(document()->encoding));
    const QByteArray utf8 = encoding.toUtf8();
    // Null here means no declared encoding, which makes XMLData write UTF-8.
    document()->encoding = encoding.isEmpty() ? nullptr : xmlStrdup(XMLTree::characters(utf8));
}

bool XMLDocument::isStandalone() const
{
    return m_node != nullptr && document()->standalone == 1;
}

void XMLDocument::setStandalone(bool standalone)
{
    // In libxml2, 1 stands for standalone="yes" and -1 for a declaration without that attribute,
    // so false removes it and does not write "no".
    if (m_node != nullptr)
        document()->standalone = standalone ? 1 : -1;
}

Result<QByteArray> XMLDocument::XMLData(XMLOutputOptions options, qsizetype expectedSize) const
{
    if (m_node == nullptr) {
        return Unexpected(Error(XMLError::Domain, XMLError::SerializationFailed,
                                QCoreApplication::translate("XMLDocument", "There is no document to write.")));
    }
    // Without a declared encoding the output is UTF-8 and says so.
    return XMLTree::serialize(m_node, options, document()->encoding == nullptr ? "UTF-8" : nullptr, expectedSize);
}

} // namespace nvl
