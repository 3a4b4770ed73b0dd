#pragma once

// Private to the XML layer: only its own sources include this header (see CMakeLists.txt).
#ifndef NVL_XML_LAYER
#error "platform/xml/XmlHandles.h is private to the XML layer"
#endif

// RAII owners for libxml2's C handles. Every libxml2 pointer that Nivolo owns goes into one of these.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <memory>

namespace nvl::xml {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct NodeDeleter {
    // Only for nodes not linked into a document tree.
    void operator()(xmlNode* node) const { xmlFreeNode(node); }
};
struct XPathContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct BufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct CharDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
struct SaveContextDeleter {
    void operator()(xmlSaveCtxt* context) const { xmlSaveClose(context); }
};

using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;
using NodePtr = std::unique_ptr<xmlNode, NodeDeleter>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, XPathContextDeleter>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectDeleter>;
using BufferPtr = std::unique_ptr<xmlBuffer, BufferDeleter>;
using CharPtr = std::unique_ptr<xmlChar, CharDeleter>;
using SaveContextPtr = std::unique_ptr<xmlSaveCtxt, SaveContextDeleter>;

} // namespace nvl::xml
