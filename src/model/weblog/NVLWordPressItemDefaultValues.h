#pragma once

#include "model/generated/NVLWordPressItemDefaultValuesAccessors.h"

#include <QStringList>

// The tags a new item of the feed starts with.
class NVLWordPressItemDefaultValues final : public NVLWordPressItemDefaultValuesAccessors {
public:
    NVLWordPressItemDefaultValues() = default;

    QStringList tagList() const { return tags().toStringList(); }
    void setTagList(const QStringList& tags);
    void setTagNames(const QString& value) override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;
};
