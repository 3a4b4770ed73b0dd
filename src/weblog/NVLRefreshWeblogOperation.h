#pragma once

#include "weblog/NVLWeblogOperation.h"

// Fetches a weblog's categories (and its tags, where it has them) and offers every category to
// the feed's items: a category the feed lacks (by name, ignoring case and diacritics) is added;
// none is changed or removed.
class NVLRefreshWeblogOperation final : public NVLWeblogOperation {
    Q_OBJECT

public:
    // Made on the weblog's context thread.
    NVLRefreshWeblogOperation(NVLWeblog* weblog, Environment environment);

    void weblogConnectionDidGetCategories(NVLWeblogConnection* connection, const QVariantList& categories) override;
    void weblogConnectionDidGetTags(NVLWeblogConnection* connection, const QStringList& tags) override;

protected:
    void startRequests() override;
};
