/*
 * Decides when an item's unique ID may be edited or replaced, writes the change and finds the
 * error shown for it. Both questions are put as alerts through the interaction service and end in
 * a callback, which runs before the method returns when no alert is needed and after the answer
 * otherwise. Whether to warn, and what the answer to the warning means, is left to
 * ItemUniqueIDRules; the facts are gathered and the outcome carried out here. Once a new ID is
 * written, the item's feed, if there is one, is validated, because a duplicate concerns several
 * items at once.
 */
#include "itemeditorcore/UniqueIDEditor.h"

#include "itemeditorcore/ItemUniqueIDRules.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "useroperations/UserInteraction.h"

#include <QPointer>

namespace {

const QString GuidKey = QStringLiteral("guid");

QString suppressKey()
{
    return QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey);
}

} // namespace

UniqueIDEditor::UniqueIDEditor(NVLFeedItem* item, const EditorServices& services, QObject* parent)
    : QObject(parent), m_item(item), m_services(services)
{
}

void UniqueIDEditor::askToMakeEditable(QObject* window, std::function<void()> editable)
{
    ItemUniqueIDRules::EditFacts facts;
    facts.warningSuppressed = m_services.defaults.boolForKey(suppressKey());
    facts.itemDateLastPublished = m_item->dateLastPublished();
    facts.itemPubDate = m_item->pubDate();
    NVLFeed* feed = m_item->feed();
    // Without a feed, or without settings on it, the rules get an invalid QDateTime.
    facts.feedDateLastReloaded = feed && feed->settings() ? feed->settings()->dateLastReloaded() : QDateTime();
    if (!ItemUniqueIDRules::warnsBeforeEditing(facts)) {
        editable();
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("uniqueIDEditWarningAlert");
    alert.message = tr("Are you sure you want to edit the Unique ID?");
    alert.informativeText =
        tr("Changing the Unique ID may cause this item to appear as a duplicate in some applications.");
    alert.buttons = {{tr("Make Editable"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    alert.checkBoxTitle = tr("Do not show this message again");
    alert.checkBoxName = QStringLiteral("suppressUniqueIDEditWarning");
    // The handler captures the defaults and the callback instead of this, so neither the editor
    // nor its item is read when the answer comes.
    nvl::UserDefaults& defaults = m_services.defaults;
    m_services.interaction.showAlert(
        alert, window, [&defaults, editable = std::move(editable)](const UserInteraction::AlertAnswer& answer) {
            const auto outcome = ItemUniqueIDRules::outcomeOfWarning(answer.button, answer.checkBoxChecked);
            // The two outcomes are independent flags. The default is stored first, so when both
            // are set, editable already runs with the warning turned off.
            if (outcome.suppressFromNowOn) {
                defaults.setValue(suppressKey(), true);
            }
            if (outcome.makeEditable) {
                editable();
            }
        });
}

void UniqueIDEditor::askToGenerate(QObject* window, std::function<void()> generated)
{
    // With no ID there is nothing to replace, so no question is asked and generated runs before
    // this method returns.
    if (m_item->guid().isEmpty()) {
        generate();
        generated();
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("generateUniqueIDAlert");
    alert.message = tr("Are you sure you want to generate a new Unique ID to replace the existing one?");
    alert.informativeText = tr("The Unique ID (GUID) uniquely identifies items in your feed. Changing the Unique ID "
                               "may cause this item to appear as a duplicate in some applications.");
    alert.buttons = {{tr("Generate"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    m_services.interaction.showAlert(alert, window,
                                     [self = QPointer<UniqueIDEditor>(this),
                                      generated = std::move(generated)](const UserInteraction::AlertAnswer& answer) {
                                         // Button 0 is Generate, the first entry of alert.buttons,
                                         // so reordering that list would change what this test
                                         // accepts. A null self means the editor went while the
                                         // alert was open; then neither the item nor the callback
                                         // is touched.
                                         if (self && answer.button == 0) {
                                             self->generate();
                                             generated();
                                         }
                                     });
}

void UniqueIDEditor::generate()
{
    m_item->generateUniqueID();
    if (NVLFeed* feed = m_item->feed()) {
        feed->validate();
    }
}

void UniqueIDEditor::setUniqueID(const QString& value, const QString& previous)
{
    nvl::ManagedObjectContext* context = m_item->managedObjectContext();
    UndoGroup group(context, tr("Unique ID"));
    // Undo goes back to the previous value the caller passes, not to one read from the item here.
    // An item outside a context gets a null undo manager.
    m_item->setValue(value, GuidKey, previous, context ? context->undoManager() : nullptr);
    if (NVLFeed* feed = m_item->feed()) {
        feed->validate();
    }
}

QString UniqueIDEditor::errorMessage() const
{
    if (const QString own = m_item->errors().value(GuidKey).toString(); !own.isEmpty()) {
        return own;
    }
    NVLFeed* feed = m_item->feed();
    if (!feed || !feed->hasDuplicateGuid(m_item->guid())) {
        return QString();
    }
    // The feed's errors are read right after validating, so the message matches the present IDs.
    // This makes the call dearer than hasError(), though both are const.
    feed->validate();
    return ItemUniqueIDRules::feedMessageForItem(feed->errors().value(QStringLiteral("items")).toList(),
                                                 m_item->objectID());
}

bool UniqueIDEditor::hasError() const
{
    NVLFeed* feed = m_item->feed();
    // Makes the same two checks as errorMessage() but without validating the feed, as a yes or no
    // needs no message text.
    return !m_item->errors().value(GuidKey).toString().isEmpty() || (feed && feed->hasDuplicateGuid(m_item->guid()));
}
