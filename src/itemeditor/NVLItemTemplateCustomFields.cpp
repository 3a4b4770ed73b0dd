/*
 * Keeps three template widgets in step with the item defaults of a feed: WordPress tags,
 * informational update and phased rollout interval. An edit goes from a control's signal into the
 * feed, and an observation brings model changes back into the control. Since both directions meet
 * in one control, a reload compares before it sets, blocks the control's signals or passes over
 * text still being typed. The callbacks use the feed by plain pointer, so it has to outlive the
 * widgets.
 */
#include "itemeditor/NVLItemTemplateCustomFields.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditorcore/ItemTagCompletions.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLArrayToStringTransformer.h"
#include "widgets/NVLTokenField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>

#include <limits>

namespace {

// The paths start at the feed. The framework version lies outside the item defaults and is only
// read here.
const QString TagNamesKeyPath = QStringLiteral("itemDefaultValues.wordPressAttributes.tagNames");
const QString InformationalUpdateKeyPath = QStringLiteral("itemDefaultValues.sparkleAttributes.informationalUpdate");
const QString VersionsKeyPath = QStringLiteral("itemDefaultValues.sparkleAttributes.informationalUpdateVersions");
const QString BelowVersionKeyPath =
    QStringLiteral("itemDefaultValues.sparkleAttributes.informationalUpdateBelowVersion");
const QString RolloutIntervalKeyPath = QStringLiteral("itemDefaultValues.sparkleAttributes.phasedRolloutInterval");
const QString GenerationKeyPath = QStringLiteral("settings.sparkleSettings.frameworkVersion");

using ItemTemplateValues::observe;

// The versions as tokens and back, as the item's row stores them.
QVariant transformedVersions(const QVariant& value, bool reverse)
{
    // Forward gives updateFields the token list of a stored value; reverse gives the tokensChanged
    // handler the value to store.
    const NVLArrayToStringTransformer transformer;
    return reverse ? transformer.reverseTransformedValue(value) : transformer.transformedValue(value);
}

} // namespace

NVLItemTemplateWordPressTagsViewController::NVLItemTemplateWordPressTagsViewController(NVLFeed* feed, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_tokenField(new NVLTokenField(this))
{
    setObjectName(QStringLiteral("ItemTemplateWordPressTagsView"));
    m_tokenField->setAccessibleName(tr("Default WordPress Tags"));
    ItemValueRowSupport::setUpTagsField(m_tokenField, [this] { return weblogTags(); });
    ItemValueRowSupport::rowLayout(this)->addWidget(m_tokenField, 1);
    connect(m_tokenField, &NVLTokenField::tokensChanged, this, [this](const QStringList& tokens) {
        // The defaults and attributes are looked up at each edit. If one is missing, nothing is
        // stored and modelDidChange empties the field again.
        NVLItemDefaultValues* defaults = m_feed ? m_feed->itemDefaultValues() : nullptr;
        NVLWordPressItemDefaultValues* attributes = defaults ? defaults->wordPressAttributes() : nullptr;
        const QStringList cleaned = ItemTagCompletions::cleanedTokens(tokens);
        if (attributes && cleaned != attributes->tagList()) {
            attributes->setTagList(cleaned);
        }
        // Needed even when nothing was written: the field still holds the raw tokens, and this
        // replaces them with the stored list.
        modelDidChange();
    });
    m_observation = observe(feed, TagNamesKeyPath, [this] { modelDidChange(); });
    modelDidChange();
}

QStringList NVLItemTemplateWordPressTagsViewController::weblogTags() const
{
    const NVLFeedPublishingSettings* publishing = m_feed ? m_feed->publishingSettings() : nullptr;
    const NVLWeblog* weblog = publishing ? publishing->weblog() : nullptr;
    return weblog ? weblog->tagList() : QStringList();
}

// A missing link in the chain counts as no tags. Equal lists are left alone, so tokens that
// already match are not set again.
void NVLItemTemplateWordPressTagsViewController::modelDidChange()
{
    const NVLItemDefaultValues* defaults = m_feed ? m_feed->itemDefaultValues() : nullptr;
    const NVLWordPressItemDefaultValues* attributes = defaults ? defaults->wordPressAttributes() : nullptr;
    const QStringList tags = attributes ? attributes->tagList() : QStringList();
    if (tags != m_tokenField->tokens()) {
        m_tokenField->setTokens(tags);
    }
}

NVLItemTemplateSparkleInformationalUpdateViewController::NVLItemTemplateSparkleInformationalUpdateViewController(
    NVLFeed* feed, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_controls(this)
{
    setObjectName(QStringLiteral("ItemTemplateSparkleInformationalUpdateView"));
    connect(m_controls.typePopUp, &QComboBox::activated, this,
            &NVLItemTemplateSparkleInformationalUpdateViewController::changeType);
    connect(m_controls.versionsField, &NVLTokenField::tokensChanged, this, [this](const QStringList& tokens) {
        ItemTemplateValues::setValue(m_feed, VersionsKeyPath, transformedVersions(tokens, true));
    });
    QLineEdit* below = m_controls.belowVersionField;
    connect(below, &QLineEdit::editingFinished, this, [this, below] {
        // editingFinished also comes when the focus leaves an untouched field, which must not
        // count as an edit.
        if (!below->isModified()) {
            return;
        }
        const QString text = below->text().trimmed();
        // Blank text stores an invalid variant, not an empty string.
        ItemTemplateValues::setValue(m_feed, BelowVersionKeyPath, text.isEmpty() ? QVariant() : QVariant(text));
        // Cleared after the write: while the flag is set updateFields leaves the text alone, and
        // from here on the field follows the model again.
        below->setModified(false);
    });
    // The generation is watched too, since showForType depends on it besides the stored type.
    for (const QString& keyPath :
         {InformationalUpdateKeyPath, VersionsKeyPath, BelowVersionKeyPath, GenerationKeyPath}) {
        m_observations.push_back(observe(feed, keyPath, [this] { updateFields(); }));
    }
    updateFields();
}

// The type is used as the row number in the pop-up: with three rows, 3 is refused. A view that is
// not a QListView counts as hiding nothing.
bool NVLItemTemplateSparkleInformationalUpdateViewController::offersType(int type) const
{
    const auto* list = qobject_cast<const QListView*>(m_controls.typePopUp->view());
    return type >= 0 && type < m_controls.typePopUp->count() && !(list && list->isRowHidden(type));
}

void NVLItemTemplateSparkleInformationalUpdateViewController::updateFields()
{
    const qint64 type = ItemTemplateValues::value(m_feed, InformationalUpdateKeyPath).toLongLong();
    {
        const QSignalBlocker blocker(m_controls.typePopUp);
        // findData gives -1 for a stored type without an entry, which max turns into row 0. Only
        // the selection moves; the stored value stays.
        m_controls.typePopUp->setCurrentIndex(std::max(m_controls.typePopUp->findData(type), 0));
    }
    const QStringList versions =
        transformedVersions(ItemTemplateValues::value(m_feed, VersionsKeyPath), false).toStringList();
    if (versions != m_controls.versionsField->tokens()) {
        m_controls.versionsField->setTokens(versions);
    }
    // A change to another observed value must not wipe a limit being typed. setText resets the
    // modified flag, so loaded text does not count as an edit.
    if (!m_controls.belowVersionField->isModified()) {
        m_controls.belowVersionField->setText(ItemTemplateValues::value(m_feed, BelowVersionKeyPath).toString());
    }
    m_controls.showForType(type, ItemTemplateValues::value(m_feed, GenerationKeyPath));
}

void NVLItemTemplateSparkleInformationalUpdateViewController::changeType(int index)
{
    ItemTemplateValues::setValue(m_feed, InformationalUpdateKeyPath, m_controls.typePopUp->itemData(index));
    // Called directly so that the fields are arranged for the new type before the focus moves.
    updateFields();
    m_controls.focusFieldOfType(index);
}

NVLItemTemplateSparklePhasedRolloutIntervalViewController::NVLItemTemplateSparklePhasedRolloutIntervalViewController(
    NVLFeed* feed, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_interval(new QSpinBox(this))
{
    setObjectName(QStringLiteral("ItemTemplateSparklePhasedRolloutIntervalView"));
    m_interval->setRange(0, std::numeric_limits<int>::max());
    // Typing 3600 thus stores one value at the end, not 3, 36 and 360 on the way.
    m_interval->setKeyboardTracking(false);
    m_interval->setSuffix(tr(" seconds"));
    m_interval->setAccessibleName(tr("Default Phased Rollout Interval"));
    QHBoxLayout* layout = ItemValueRowSupport::rowLayout(this);
    layout->addWidget(m_interval);
    layout->addStretch(1);
    const auto update = [this] {
        // The stored number has 64 bits and the spin box holds an int: 3000000000 shows as
        // 2147483647 and -5 as 0. The blocker keeps such a limited value from being written over
        // the stored one.
        const QSignalBlocker blocker(m_interval);
        m_interval->setValue(
            int(std::clamp<qint64>(ItemTemplateValues::value(m_feed, RolloutIntervalKeyPath).toLongLong(), 0,
                                   std::numeric_limits<int>::max())));
    };
    connect(m_interval, &QSpinBox::valueChanged, this,
            [this](int value) { ItemTemplateValues::setValue(m_feed, RolloutIntervalKeyPath, qint64(value)); });
    m_observation = observe(feed, RolloutIntervalKeyPath, update);
    update();
}
