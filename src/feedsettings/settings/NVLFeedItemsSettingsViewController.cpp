/*
 * Turns clicks and edits into changes of the feed's settings, then sets the controls again from
 * the model. Limit changes are first judged by limitCheckboxChanged() or maximumChanged(), whose
 * decision is to apply, to ask first or to do nothing; storing enclosures always asks. Answers
 * arrive in callbacks, so the controls are refreshed once when the handler ends and again when the
 * alert is answered. The update methods block the controls' signals while they write, and bindings
 * on four settings keys run them for other changes.
 */
#include "feedsettings/settings/NVLFeedItemsSettingsViewController.h"

#include "feedsettingscore/ItemsSettingsEdits.h"
#include "feedsettingscore/ItemsSettingsRules.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>
#include <limits>

using nvl::feedsettings::ItemLimitDecision;

NVLFeedItemsSettingsViewController::NVLFeedItemsSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_defaults(defaults),
      m_limit(new QCheckBox(tr("Limit to"), this)), m_maximum(new QSpinBox(this)),
      m_allowHTTPS(new QCheckBox(tr("Allow HTTPS enclosure URLs"), this)),
      m_storeEnclosures(new QCheckBox(tr("Store unpublished enclosures in Cloud Sync"), this))
{
    setObjectName(QStringLiteral("feedItemsSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    auto* limitRow = new QWidget(this);
    auto* limitLayout = new QHBoxLayout(limitRow);
    limitLayout->setContentsMargins(0, 0, 0, 0);
    m_limit->setObjectName(QStringLiteral("limitMaxNumberOfItemsCheckbox"));
    m_maximum->setObjectName(QStringLiteral("maxNumberOfItemsField"));
    // Every value may be typed; 0 and less change nothing.
    m_maximum->setRange(-9999, std::numeric_limits<int>::max());
    // While 250 is being typed, no value change is announced for 2 or 25.
    m_maximum->setKeyboardTracking(false);
    m_maximum->setAccessibleName(tr("Maximum number of items"));
    limitLayout->addWidget(m_limit);
    limitLayout->addWidget(m_maximum);
    limitLayout->addWidget(new QLabel(tr("most recent items"), limitRow));
    limitLayout->addStretch(1);
    setLeadingAlignmentView(addFormRow(grid, tr("Items:"), limitRow));

    m_allowHTTPS->setObjectName(QStringLiteral("allowHTTPSEnclosuresCheckbox"));
    grid->addWidget(m_allowHTTPS, grid->rowCount(), 1);
    m_storeEnclosures->setObjectName(QStringLiteral("storeEnclosuresCheckbox"));
    grid->addWidget(m_storeEnclosures, grid->rowCount(), 1);

    // The boxes are connected through clicked, which setChecked() does not emit, so only a
    // person's action starts a change or a question.
    connect(m_limit, &QCheckBox::clicked, this, &NVLFeedItemsSettingsViewController::confirmLimitNumberOfItems);
    // editingFinished also comes when the field merely loses focus, so the handler has to cope
    // with an unchanged value.
    connect(m_maximum, &QSpinBox::editingFinished, this,
            &NVLFeedItemsSettingsViewController::confirmChangeMaxNumberOfItems);
    connect(m_allowHTTPS, &QCheckBox::clicked, this, &NVLFeedItemsSettingsViewController::changeAllowHTTPSEnclosures);
    connect(m_storeEnclosures, &QCheckBox::clicked, this, &NVLFeedItemsSettingsViewController::changeStoreEnclosures);

    // The controls always show the model, also after changes made elsewhere and a new feed.
    const auto update = [this](QWidget*, const QVariant&) {
        updateMaxNumberOfItems();
        updateStoreEnclosures();
    };
    // One updater serves all four keys: it ignores the value it is given and reads the settings
    // afresh.
    for (const char* key :
         {"limitNumberOfItems", "maxNumberOfItems", "storeUnpublishedEnclosures", "allowHTTPSEnclosures"}) {
        bindState(this, QStringLiteral("settings.") + QLatin1String(key), update);
    }
    // Shown only while the library is stored in Cloud Sync.
    m_storeInCloud = new FieldStateBinding(
        m_storeEnclosures, nullptr, QStringLiteral("storeInCloudDatabase"), [](QWidget* widget, const QVariant& value) {
            widget->setVisible(FieldBinding::holds(value, FieldBinding::Condition::AsItIs));
        });
    setInitialFirstResponder(m_limit);
    // The binding above was created without an object; this call gives it the library, if there is
    // a feed, and sets the controls for the first time.
    feedDidChange();
}

void NVLFeedItemsSettingsViewController::feedDidChange()
{
    NVLFeed* const current = feed();
    // The library is found through the feed's own context. Without a feed it is null, and the
    // binding below is then left without an object.
    m_library = current ? dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                              NVLLibrary::entityName(), current->managedObjectContext(), QStringLiteral("Library")))
                        : nullptr;
    m_storeInCloud->setObject(m_library);
    updateMaxNumberOfItems();
    updateStoreEnclosures();
}

void NVLFeedItemsSettingsViewController::updateMaxNumberOfItems()
{
    const NVLFeedSettings* settings = feed() ? feed()->settings() : nullptr;
    const QSignalBlocker blockLimit(m_limit);
    const QSignalBlocker blockMaximum(m_maximum);
    const QSignalBlocker blockHTTPS(m_allowHTTPS);
    m_limit->setChecked(settings && settings->limitNumberOfItems());
    // The stored number is 64 bits wide and the spin box holds an int, so it is clamped before the
    // cast: 3000000000 shows as 2147483647 instead of wrapping to a negative number.
    m_maximum->setValue(
        settings ? int(std::clamp<qint64>(settings->maxNumberOfItems(), m_maximum->minimum(), m_maximum->maximum()))
                 : 0);
    m_allowHTTPS->setChecked(settings && settings->allowHTTPSEnclosures());
    // The store-enclosures box is enabled here as well, though its check mark is set by
    // updateStoreEnclosures(). Both methods are therefore needed when the feed changes.
    for (QWidget* control : {static_cast<QWidget*>(m_limit), static_cast<QWidget*>(m_maximum),
                             static_cast<QWidget*>(m_allowHTTPS), static_cast<QWidget*>(m_storeEnclosures)}) {
        control->setEnabled(settings != nullptr);
    }
}

void NVLFeedItemsSettingsViewController::updateStoreEnclosures()
{
    const NVLFeedSettings* settings = feed() ? feed()->settings() : nullptr;
    const QSignalBlocker block(m_storeEnclosures);
    m_storeEnclosures->setChecked(settings && settings->storeUnpublishedEnclosures());
}

qint64 NVLFeedItemsSettingsViewController::publishedItemCount() const
{
    NVLFeed* current = feed();
    // Without a feed or a context there is no store to ask, and the count is 0.
    if (!current || !current->managedObjectContext()) {
        return 0;
    }
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    // Both conditions must hold: the item belongs to this feed and is not a draft.
    request.setPredicate(
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(current)) &&
        nvl::Predicate::equal(QStringLiteral("isDraft"), false));
    const nvl::Result<qint64> count = current->managedObjectContext()->count(request);
    return count ? *count : 0;
}

void NVLFeedItemsSettingsViewController::confirmLimitNumberOfItems()
{
    NVLFeedSettings* settings = feed() ? feed()->settings() : nullptr;
    if (!settings) {
        updateMaxNumberOfItems();
        return;
    }
    // The click has already flipped the box, so this is the wanted state, while the settings still
    // hold the old one.
    const bool on = m_limit->isChecked();
    // The count costs a store query and is made only when the limit is being switched on;
    // otherwise 0 is passed.
    const ItemLimitDecision decision =
        nvl::feedsettings::limitCheckboxChanged(on, settings->maxNumberOfItems(), on ? publishedItemCount() : 0);
    switch (decision.action) {
    case ItemLimitDecision::Action::ClearLimit:
        setValueAtKeyPath(QStringLiteral("settings.limitNumberOfItems"), false, tr("Change Item Limit"));
        break;
    case ItemLimitDecision::Action::Apply:
        // Only the flag is written here; the stored maximum stays as it is.
        setValueAtKeyPath(QStringLiteral("settings.limitNumberOfItems"), true, tr("Change Item Limit"));
        break;
    case ItemLimitDecision::Action::AskThenApply:
        // The flag is not written yet: the change is left to the alert's callback, so Cancel has
        // nothing to undo.
        confirmLimitMaxNumberOfItemsToCount(decision.maximum);
        break;
    case ItemLimitDecision::Action::Nothing:
        break;
    }
    // This also runs while the question is open. With the limit off, a click that leads to a
    // question shows the box unchecked again until the person continues.
    updateMaxNumberOfItems();
}

void NVLFeedItemsSettingsViewController::confirmChangeMaxNumberOfItems()
{
    NVLFeedSettings* settings = feed() ? feed()->settings() : nullptr;
    if (!settings) {
        updateMaxNumberOfItems();
        return;
    }
    const qint64 typed = m_maximum->value();
    // Published items are counted only where the number can matter. With the limit on and a
    // maximum of 100, typing 50 counts them; typing 100 or 0 does not, nor does any number while
    // the limit is off.
    const bool counts = settings->limitNumberOfItems() && typed > 0 && typed != settings->maxNumberOfItems();
    const ItemLimitDecision decision = nvl::feedsettings::maximumChanged(
        settings->limitNumberOfItems(), typed, settings->maxNumberOfItems(), counts ? publishedItemCount() : 0);
    switch (decision.action) {
    case ItemLimitDecision::Action::Apply:
        // Leaving the field without a change would otherwise apply the same limit again.
        if (decision.maximum != settings->maxNumberOfItems()) {
            // With the limit on, a higher maximum deletes nothing; the feed applies it all the same.
            nvl::feedsettings::applyItemLimit(feed(), decision.maximum, false, tr("Change Item Limit"));
        }
        break;
    case ItemLimitDecision::Action::AskThenApply:
        confirmLimitMaxNumberOfItemsToCount(decision.maximum);
        break;
    // An edit of the number never switches the limit off; that is left to the checkbox.
    case ItemLimitDecision::Action::Nothing:
    case ItemLimitDecision::Action::ClearLimit:
        break;
    }
    // Puts back a number that was not taken over: if -5 was typed and the stored maximum is still
    // 100, the field shows 100 again.
    updateMaxNumberOfItems();
}

void NVLFeedItemsSettingsViewController::confirmLimitMaxNumberOfItemsToCount(qint64 maximum)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("itemLimitAlert");
    alert.message = nvl::feedsettings::itemLimitMessage(maximum);
    alert.informativeText = tr("Older items will be removed from the feed.");
    // The order matters: the callback takes button 0 as consent, so Continue has to stay first.
    alert.buttons = {{tr("Continue"), UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    // The feed the question was asked for is the one changed, whatever is selected meanwhile.
    NVLFeed* asked = feed();
    Alert::show(alert, window(), [this, asked, maximum](const UserInteraction::AlertAnswer& answer) {
        // If the pane shows another feed by now, even Continue changes nothing. The pointer is
        // compared with the current feed before it is used.
        if (answer.button == 0 && asked == feed() && asked && asked->settings()) {
            nvl::feedsettings::applyItemLimit(asked, maximum, true, tr("Change Item Limit"));
        }
        // Runs for either button: it shows the new limit after Continue and the old one after
        // Cancel.
        updateMaxNumberOfItems();
    });
}

void NVLFeedItemsSettingsViewController::changeAllowHTTPSEnclosures()
{
    if (!feed() || !feed()->settings()) {
        updateMaxNumberOfItems();
        return;
    }
    // No question is needed here, so the box's state is written directly. It has to be stored
    // before validate() runs, which would otherwise check against the old setting.
    setValueAtKeyPath(QStringLiteral("settings.allowHTTPSEnclosures"), m_allowHTTPS->isChecked(),
                      tr("Change HTTPS Enclosures"));
    // The items' enclosure messages follow the new setting at once.
    feed()->validate();
}

void NVLFeedItemsSettingsViewController::changeStoreEnclosures()
{
    const NVLFeedSettings* settings = feed() ? feed()->settings() : nullptr;
    if (!settings) {
        updateStoreEnclosures();
        return;
    }
    // The wish is derived from the model, not from the box: if enclosures are stored now, the
    // click means removing them, and the other way round. The box is then set back until the
    // question is answered.
    confirmStoreEnclosuresInCloud(!settings->storeUnpublishedEnclosures());
    updateStoreEnclosures();
}

void NVLFeedItemsSettingsViewController::confirmStoreEnclosuresInCloud(bool store)
{
    // The argument is the state before the change, hence the negation: a wish to store (true)
    // passes false.
    const nvl::feedsettings::StoreEnclosuresQuestion question = nvl::feedsettings::storeEnclosuresQuestion(!store);
    UserInteraction::Alert alert;
    alert.name = store ? QStringLiteral("storeEnclosuresAlert") : QStringLiteral("removeEnclosuresAlert");
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    alert.buttons = {{question.button, UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    alert.checkBoxTitle = tr("Apply to all feeds");
    alert.checkBoxName = QStringLiteral("applyToAllFeedsCheckbox");
    NVLFeed* asked = feed();
    // Copied out because the callback outlives the local question. This value, not the store
    // argument, is what gets written, and it also picks the title of the change.
    const bool value = question.valueWritten;
    Alert::show(alert, window(), [this, asked, value](const UserInteraction::AlertAnswer& answer) {
        // As with the item limit, button 0 is the consent, and a feed that is no longer shown is
        // left alone.
        if (answer.button == 0 && asked == feed() && asked) {
            nvl::feedsettings::storeEnclosuresInCloud(asked, value, answer.checkBoxChecked, m_defaults,
                                                      value ? tr("Store Enclosures in Cloud Sync")
                                                            : tr("Remove Enclosures from Cloud Sync"));
        }
        updateStoreEnclosures();
    });
}
