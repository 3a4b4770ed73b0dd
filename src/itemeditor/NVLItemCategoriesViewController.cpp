/*
 * Shows an item's categories as a menu of toggles and a label of joined names. The menu is built
 * from the feed's categories just before it opens, so it needs no updates in between. The label is
 * refreshed after each toggle, when the item's set of categories changes and when one of those
 * categories itself changes. Editing the list is only requested by a signal.
 */
#include "itemeditor/NVLItemCategoriesViewController.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/ItemCategoryNames.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

NVLItemCategoriesViewController::NVLItemCategoriesViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_popUp(new QToolButton(this)), m_menu(new QMenu(this)),
      m_names(new QLabel(this))
{
    setObjectName(QStringLiteral("ItemCategoriesView"));
    m_popUp->setText(tr("Categories"));
    m_popUp->setAccessibleName(tr("Categories"));
    m_popUp->setPopupMode(QToolButton::InstantPopup);
    m_popUp->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_popUp->setMenu(m_menu);
    m_names->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_names->setObjectName(QStringLiteral("currentCategoryNames"));
    QHBoxLayout* layout = ItemValueRowSupport::rowLayout(this);
    layout->addWidget(m_popUp);
    layout->addWidget(m_names, 1);
    connect(m_menu, &QMenu::aboutToShow, this, &NVLItemCategoriesViewController::categoriesPopUpWillPopUp);
    // An item without a context is not observed; its label then follows only the toggles made
    // here.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        // This reports categories joining or leaving the item. A rename leaves that set as it was,
        // which is why the context's change signal is needed as well.
        m_observation = context->observe(item, QStringLiteral("categories"), [this] { updateCurrentCategories(); });
        // A category renamed or deleted shows here once the change reaches the item's context.
        connect(context, &nvl::ManagedObjectContext::objectsDidChange, this,
                [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                    const QList<NVLCategory*> categories = this->item()->categories();
                    for (NVLCategory* category : categories) {
                        // One match is enough, as the update rebuilds the whole label; changes to
                        // categories the item does not have are passed over.
                        if (changes.updated.contains(category) || changes.deleted.contains(category) ||
                            changes.refreshed.contains(category)) {
                            updateCurrentCategories();
                            return;
                        }
                    }
                });
    }
    updateCurrentCategories();
}

QWidget* NVLItemCategoriesViewController::initialFirstResponder() const
{
    return m_popUp;
}

void NVLItemCategoriesViewController::categoriesPopUpWillPopUp()
{
    // Clearing deletes the old actions together with their connections, so no entry keeps a
    // category pointer from an earlier opening.
    m_menu->clear();
    NVLFeed* feed = item()->feed();
    // Without a feed the menu holds only the edit entry, with no separator above it.
    QList<NVLCategory*> categories = feed ? feed->itemCategories() : QList<NVLCategory*>();
    const QLocale locale;
    std::stable_sort(categories.begin(), categories.end(), [&locale](NVLCategory* left, NVLCategory* right) {
        return ItemCategoryNames::sortsBefore(left->name(), right->name(), locale);
    });
    const QList<NVLCategory*> itemCategories = item()->categories();
    for (NVLCategory* category : std::as_const(categories)) {
        QAction* action = m_menu->addAction(category->name());
        action->setCheckable(true);
        // Ticking the entry here does not toggle the category, because setChecked does not emit
        // triggered; only the user's choice does.
        action->setChecked(itemCategories.contains(category));
        connect(action, &QAction::triggered, this, [this, category] { toggleCategory(category); });
    }
    if (!categories.isEmpty()) {
        m_menu->addSeparator();
    }
    QAction* edit = m_menu->addAction(tr("Edit Categories…"));
    edit->setObjectName(QStringLiteral("editCategories"));
    connect(edit, &QAction::triggered, this, &NVLItemCategoriesViewController::editCategoriesRequested);
}

void NVLItemCategoriesViewController::toggleCategory(NVLCategory* category)
{
    ItemValueWrites::toggleCategory(item(), category);
    // Called directly so that the label is right even when nothing observes the item.
    updateCurrentCategories();
}

void NVLItemCategoriesViewController::updateCurrentCategories()
{
    QStringList names;
    for (const NVLCategory* category : item()->categories()) {
        names.append(category->name());
    }
    // The joined text is kept as well as shown, so currentCategoryNames() returns just what the
    // label displays.
    m_currentNames = ItemCategoryNames::joined(names, QLocale());
    m_names->setText(m_currentNames);
}
