#pragma once

// Private to the XML layer: only its own sources include this header (see CMakeLists.txt).
#ifndef NVL_XML_LAYER
#error "platform/xml/XMLOwner.h is private to the XML layer"
#endif

#include <libxml/tree.h>

#include <QVarLengthArray>

#include <memory>
#include <vector>

namespace nvl {

// Owns the libxml2 memory that a set of node handles point into: whole documents and the nodes
// that are currently linked into no tree (built, detached or replaced). Nothing is freed while
// any handle can still reach it.
//
// Linking a node of one owner into a tree of another merges the two: the absorbed owner forwards
// to the surviving one and keeps it alive, so a handle created before the merge stays valid. The
// forward links only ever point from an absorbed owner to a surviving one, so they never form a
// cycle. Not thread-safe, like the documents themselves.
class XMLOwner final {
public:
    XMLOwner() = default;
    ~XMLOwner();
    XMLOwner(const XMLOwner&) = delete;
    XMLOwner& operator=(const XMLOwner&) = delete;

    // A new owner holding the given document.
    static std::shared_ptr<XMLOwner> create(xmlDoc* document);

    // The owner that currently holds the memory of anything reachable through `owner`.
    static std::shared_ptr<XMLOwner> representative(std::shared_ptr<XMLOwner> owner);

    // Merges the two owners; answers the surviving representative.
    static std::shared_ptr<XMLOwner> merge(const std::shared_ptr<XMLOwner>& first,
                                           const std::shared_ptr<XMLOwner>& second);

    // Drops the reference; when it was the last one, the memory is freed on a helper thread, so
    // that a caller done with a large tree need not wait for it to be taken apart.
    static void releaseInBackground(std::shared_ptr<XMLOwner> owner);

    // Node (with its subtree) that is linked into no tree; call on the representative.
    void addFreeNode(xmlNode* node);
    void removeFreeNode(xmlNode* node);

private:
    std::shared_ptr<XMLOwner> m_forward;
    std::vector<xmlDoc*> m_documents;
    // Mostly one node, built and linked right away: a short list searched from the end beats a
    // hash, which would allocate its table for every new node.
    QVarLengthArray<xmlNode*, 2> m_freeNodes;
};

} // namespace nvl
