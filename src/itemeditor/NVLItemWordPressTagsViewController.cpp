/*
 * Keeps a token field and the item's WordPress tag names in step, in both directions. An edit in
 * the field arrives in setTags, which cleans the tokens and writes them to the item only when they
 * differ from the tags last shown. Each path ends in modelDidChange, which reads the model again
 * and refills the field, so the field shows what is stored and not what was typed.
 */
#include "itemeditor/NVLItemWordPressTagsViewController.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/ItemTagCompletions.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLTokenField.h"

#include <QHBoxLayout>
#include <QLineEdit>

NVLItemWordPressTagsViewController::NVLItemWordPressTagsViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_tokenField(new NVLTokenField(this))
{
    setObjectName(QStringLiteral("ItemWordPressTagsView"));
    m_tokenField->setAccessibleName(tr("WordPress Tags"));
    ItemValueRowSupport::setUpTagsField(m_tokenField, [this] { return weblogTags(); });
    ItemValueRowSupport::rowLayout(this)->addWidget(m_tokenField, 1);
    connect(m_tokenField, &NVLTokenField::tokensChanged, this, &NVLItemWordPressTagsViewController::setTags);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        // Changes made elsewhere, undo among them, reach the field through this observation; an
        // item without a context is shown but not followed.
        m_observation =
            context->observe(item, QStringLiteral("wordPressAttributes.tagNames"), [this] { modelDidChange(); });
    }
    modelDidChange();
}

QWidget* NVLItemWordPressTagsViewController::initialFirstResponder() const
{
    return m_tokenField->lineEdit();
}

// Each link from item to feed, publishing settings and weblog may be absent, and the first gap
// ends in an empty list.
QStringList NVLItemWordPressTagsViewController::weblogTags() const
{
    const NVLFeed* feed = item()->feed();
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    const NVLWeblog* weblog = publishing ? publishing->weblog() : nullptr;
    return weblog ? weblog->tagList() : QStringList();
}

void NVLItemWordPressTagsViewController::setTags(const QStringList& tags)
{
    NVLWordPressItemAttributes* attributes = item()->wordPressAttributes();
    const QStringList cleaned = ItemTagCompletions::cleanedTokens(tags);
    // Cleaned tokens equal to the shown ones are not written, so no empty undo step arises; the
    // refill still replaces the raw tokens in the field.
    if (!attributes || cleaned == m_tags) {
        modelDidChange();
        return;
    }
    ItemValueWrites::setWordPressTags(item(), cleaned);
    modelDidChange();
}

void NVLItemWordPressTagsViewController::modelDidChange()
{
    const NVLWordPressItemAttributes* attributes = item()->wordPressAttributes();
    m_tags = attributes ? attributes->tagList() : QStringList();
    m_tokenField->setTokens(m_tags);
}

// Text typed but not yet made a token is committed first; the result is ok in every case.
nvl::Result<void> NVLItemWordPressTagsViewController::commitEditing()
{
    m_tokenField->commitText();
    return nvl::ok();
}
