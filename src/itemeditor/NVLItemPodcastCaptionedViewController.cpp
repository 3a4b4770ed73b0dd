/*
 * Shows one flag of the episode as a check box and writes it back on a click. The write goes to
 * the model, whose observation calls modelDidChange, and that method alone sets both the cached
 * flag and the box. The cache is what a new value is compared with.
 */
#include "itemeditor/NVLItemPodcastCaptionedViewController.h"

#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCheckBox>
#include <QHBoxLayout>

NVLItemPodcastCaptionedViewController::NVLItemPodcastCaptionedViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_checkBox(new QCheckBox(tr("Closed captioned"), this))
{
    setObjectName(QStringLiteral("ItemPodcastCaptionedView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_checkBox);
    layout->addStretch(1);
    // clicked comes from the user and not from setChecked, so modelDidChange can move the box
    // without starting another write.
    connect(m_checkBox, &QCheckBox::clicked, this, &NVLItemPodcastCaptionedViewController::setCloseCaptioned);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_observation =
            context->observe(item, QStringLiteral("podcastAttributes.isCloseCaptioned"), [this] { modelDidChange(); });
    }
    modelDidChange();
}

QWidget* NVLItemPodcastCaptionedViewController::initialFirstResponder() const
{
    return m_checkBox;
}

void NVLItemPodcastCaptionedViewController::modelDidChange()
{
    const NVLPodcastItemAttributes* attributes = item()->podcastAttributes();
    // An item without podcast attributes reads as not captioned.
    m_closeCaptioned = attributes && attributes->isCloseCaptioned();
    m_checkBox->setChecked(m_closeCaptioned);
}

void NVLItemPodcastCaptionedViewController::setCloseCaptioned(bool closeCaptioned)
{
    NVLPodcastItemAttributes* attributes = item()->podcastAttributes();
    // A click has already flipped the box by now, so even when nothing is written it is set back
    // from the model.
    if (!attributes || closeCaptioned == m_closeCaptioned) {
        modelDidChange();
        return;
    }
    ItemValueWrites::setCloseCaptioned(item(), closeCaptioned);
    // The observation has brought the mirror in step; a model that refused keeps the box as it was.
    modelDidChange();
}
