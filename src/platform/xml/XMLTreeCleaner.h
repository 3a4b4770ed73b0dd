#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"
#include "platform/xml/XMLNode.h"

#include <QByteArray>
#include <QString>

#include <utility>

struct _xmlNode;

namespace nvl {

// Makes a tree safe to write: drops the characters XML 1.0 does not allow (control characters
// other than tab, line feed and carriage return; U+FFFE and U+FFFF) from every text, CDATA
// section, attribute value, comment and processing instruction, and splits CDATA sections at
// "]]>", so that whatever text went into the tree, a parser accepts what is written.
//
// A cleaner living on a thread also speeds up building a large tree there: what cleanAppended()
// cleans right after it was added, while it is still in the cache, and the CDATA sections that
// appendCDATA() adds meanwhile, are marked, and the final pass of clean() or data() skips them.
// The marks are trusted only while nothing but the build under the cleaner changes the tree.
class XMLTreeCleaner final {
public:
    enum class Purpose {
        // The tree stays a tree to work on.
        Tree,
        // The tree is written by data() and then dropped: its empty elements are prepared for
        // the write as they are cleaned, so writing takes no walk of its own.
        Writing,
    };

    explicit XMLTreeCleaner(Purpose purpose = Purpose::Tree);
    ~XMLTreeCleaner();
    XMLTreeCleaner(const XMLTreeCleaner&) = delete;
    XMLTreeCleaner& operator=(const XMLTreeCleaner&) = delete;

    // Calls `append`, which appends children to `parent`, and cleans what it appended.
    template <class Append>
    void cleanAppended(const XMLElement& parent, Append&& append)
    {
        _xmlNode* const previousLast = lastChild(parent);
        std::forward<Append>(append)();
        cleanChildrenAfter(parent, previousLast);
    }

    // The final pass over a tree built under this cleaner.
    void clean(const XMLNode& node);
    // The final pass over a document built under this cleaner, and its bytes (as
    // XMLDocument::XMLData writes them with PrettyPrint or not).
    [[nodiscard]] Result<QByteArray> data(const XMLDocument& document, bool prettyPrint);

    // One pass over any tree, trusting no marks.
    static void cleanTree(const XMLNode& node);
    // Appends text as CDATA without the characters XML 1.0 does not allow; a "]]>" in the text
    // ends one section after "]]", so that the next one starts with ">".
    static void appendCDATA(const XMLElement& element, const QString& text);
    // The text without the characters that XML 1.0 does not allow.
    static QString stringWithXMLCharacters(const QString& text);

private:
    static _xmlNode* lastChild(const XMLElement& parent);
    void cleanChildrenAfter(const XMLElement& parent, _xmlNode* previousLast);
    void cleanSubtree(_xmlNode* top);
    _xmlNode* cleanLeaf(_xmlNode* node);
    qsizetype expectedSize() const;

    Purpose m_purpose;
    // Only a cleaner that lives while the tree is built trusts the marks.
    bool m_trustMarks = true;
    // Bytes of text and nodes passed: a guess at the size of the written document.
    qsizetype m_textBytes = 0;
    qsizetype m_nodes = 0;
};

} // namespace nvl
