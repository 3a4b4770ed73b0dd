#pragma once

#include "useroperations/EditorServices.h"

#include <QObject>
#include <QString>

#include <functional>

class NVLFeedItem;

// What the unique-ID row does with its item: the warning before the ID becomes editable (and the
// default that turns it off from then on), the question before a new ID replaces the one there,
// each end of editing one undo step, and the row's error.
class UniqueIDEditor final : public QObject {
    Q_OBJECT

public:
    // item: in the window's editing context, whose undo manager takes the edits.
    UniqueIDEditor(NVLFeedItem* item, const EditorServices& services, QObject* parent = nullptr);

    // Calls editable once the ID may be edited: at once, or after the warning over the window is
    // answered with Make Editable (with its box ticked, it is not shown again).
    void askToMakeEditable(QObject* window, std::function<void()> editable);
    // Replaces the ID with a new one: at once for an empty ID, or after the question over the
    // window is answered with Generate (while the editor still exists); generated is called after
    // the replacement.
    void askToGenerate(QObject* window, std::function<void()> generated);
    // One undo step "Unique ID" from previous to value, also when they are the same.
    void setUniqueID(const QString& value, const QString& previous);

    // The item's own error for its ID, else the feed's message on a duplicate; empty without one.
    QString errorMessage() const;
    bool hasError() const;

private:
    void generate();

    NVLFeedItem* m_item;
    EditorServices m_services;
};
