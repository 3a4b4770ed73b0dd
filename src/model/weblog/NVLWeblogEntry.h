#pragma once

#include "model/generated/NVLWeblogEntryAccessors.h"

#include <QStringList>

// One post on the weblog, mirrored from one feed item.
class NVLWeblogEntry final : public NVLWeblogEntryAccessors {
public:
    NVLWeblogEntry() = default;

    // Parsed from the names strings on every read; empty when there are none.
    QStringList categories() const;
    void setCategories(const QStringList& categories);
    QStringList tags() const;
    void setTags(const QStringList& tags);

    // Fills title, text, date, categories, and (as the weblog's software wants it) tags and
    // enclosure from the item.
    void updateValuesFromItem();
};
