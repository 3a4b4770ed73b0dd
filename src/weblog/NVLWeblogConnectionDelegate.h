#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class NVLWeblogConnection;
class NVLWeblogEntry;

// The callbacks of a weblog connection, each run on the connection's delegate queue after the
// answer's model changes were made and saved. Entries are objects of the connection's context:
// read them inside that context's performAndWait.
class NVLWeblogConnectionDelegate {
public:
    virtual void weblogConnectionDidStart(NVLWeblogConnection* connection) { Q_UNUSED(connection); }
    virtual void weblogConnectionDidEncounterError(NVLWeblogConnection* connection, const nvl::Error& error)
    {
        Q_UNUSED(connection);
        Q_UNUSED(error);
    }
    // The category records as the server sent them (each a map).
    virtual void weblogConnectionDidGetCategories(NVLWeblogConnection* connection, const QVariantList& categories)
    {
        Q_UNUSED(connection);
        Q_UNUSED(categories);
    }
    virtual void weblogConnectionDidGetTags(NVLWeblogConnection* connection, const QStringList& tags)
    {
        Q_UNUSED(connection);
        Q_UNUSED(tags);
    }
    virtual void weblogConnectionDidGetRecentPosts(NVLWeblogConnection* connection) { Q_UNUSED(connection); }
    virtual void weblogConnectionDidGetPost(NVLWeblogConnection* connection, NVLWeblogEntry* entry)
    {
        Q_UNUSED(connection);
        Q_UNUSED(entry);
    }
    virtual void weblogConnectionDidUpdatePost(NVLWeblogConnection* connection, NVLWeblogEntry* entry)
    {
        Q_UNUSED(connection);
        Q_UNUSED(entry);
    }
    virtual void weblogConnectionDidDeletePostWithID(NVLWeblogConnection* connection, const QString& postID)
    {
        Q_UNUSED(connection);
        Q_UNUSED(postID);
    }

protected:
    ~NVLWeblogConnectionDelegate() = default;
};
