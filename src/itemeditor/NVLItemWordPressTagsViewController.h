#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

#include <QStringList>

class NVLTokenField;

// "WordPress Tags:": the item's tags as tokens, completed from the tags of the feed's weblog (kept
// as plain strings; the typed part keeps its capitalisation); each added or removed token is one
// undo step, and undo moves the tokens back.
class NVLItemWordPressTagsViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemWordPressTagsViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    NVLTokenField* tokenField() const { return m_tokenField; }
    const QStringList& tags() const { return m_tags; }
    void setTags(const QStringList& tags);
    // The tags the feed's weblog holds; none without a weblog.
    QStringList weblogTags() const;

    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;

private:
    void modelDidChange();

    NVLTokenField* m_tokenField;
    QStringList m_tags;
    nvl::ObservationHandle m_observation;
};
