#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/generated/NVLWordPressItemAttributesAccessors.h"

#include <QStringList>

namespace nvl {
class UndoManager;
} // namespace nvl

// The WordPress tags of one item.
class NVLWordPressItemAttributes final : public NVLWordPressItemAttributesAccessors, public NVLDefaultValuesHandling {
public:
    NVLWordPressItemAttributes() = default;

    // Fills the tags from the WordPress companion of the feed's item default values.
    void populateWithDefaultValues() override;

    QStringList tagList() const { return tags().toStringList(); }
    // The list as the transient value, and its JSON text (null when empty) as the names.
    void setTagList(const QStringList& tags);
    void setTagNames(const QString& value) override;
    // The item editor's setter: a different list is set as one undo step (undo and redo
    // alternate); an equal list changes nothing and registers nothing.
    void setTagList(const QStringList& tags, nvl::UndoManager* undoManager);

    // Whether the item editor shows the tags: the feed posts to a WordPress weblog and its view
    // settings ask for the field.
    bool showTagNames() const;
    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;
};
