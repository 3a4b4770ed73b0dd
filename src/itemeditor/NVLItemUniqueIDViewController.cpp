#include "itemeditor/NVLItemUniqueIDViewController.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/ItemUniqueIDRules.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace {

const QString GuidKey = QStringLiteral("guid");

QString suppressKey()
{
    return QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey);
}

// Calls the function when the field takes the focus: the edit's original value is kept then.
class FocusInWatcher final : public QObject {
public:
    FocusInWatcher(QObject* parent, std::function<void()> focusIn) : QObject(parent), m_focusIn(std::move(focusIn)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            m_focusIn();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_focusIn;
};

} // namespace

NVLItemUniqueIDViewController::NVLItemUniqueIDViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_guidField(new QLineEdit(this)),
      m_permaLink(new QCheckBox(tr("Permalink"), this)), m_errorButton(new QToolButton(this)),
      m_actionButton(new QToolButton(this)), m_toggleEditable(new QAction(tr("Make Editable…"), this)),
      m_generate(new QAction(tr("Generate Unique ID…"), this))
{
    setObjectName(QStringLiteral("ItemUniqueIDView"));
    m_guidField->setReadOnly(true);
    m_guidField->setAccessibleName(tr("Unique ID"));
    m_errorButton->setIcon(NVLIcons::itemErrorStatus());
    m_errorButton->setAutoRaise(true);
    m_errorButton->setAccessibleName(tr("Error for %1").arg(tr("Unique ID")));
    auto* menu = new QMenu(this);
    menu->addAction(m_toggleEditable);
    menu->addAction(m_generate);
    m_actionButton->setMenu(menu);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_actionButton->setText(tr("Actions"));
    m_actionButton->setAccessibleName(tr("Unique ID Actions"));
    QHBoxLayout* layout = ItemValueRowSupport::rowLayout(this);
    layout->addWidget(m_guidField, 1);
    layout->addWidget(m_errorButton);
    layout->addWidget(m_permaLink);
    layout->addWidget(m_actionButton);
    new FieldBinding(m_permaLink, item, QStringLiteral("guidIsPermaLink"), ItemValueRowSupport::named(tr("Permalink")));
    m_guidField->installEventFilter(new FocusInWatcher(this, [this] { fieldDidBeginEditing(); }));
    connect(m_guidField, &QLineEdit::editingFinished, this, &NVLItemUniqueIDViewController::fieldDidEndEditing);
    connect(m_toggleEditable, &QAction::triggered, this, &NVLItemUniqueIDViewController::toggleUniqueIDEditable);
    connect(m_generate, &QAction::triggered, this, &NVLItemUniqueIDViewController::generateUniqueID);
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemUniqueIDViewController::showError);
    connect(menu, &QMenu::aboutToShow, this, &NVLItemUniqueIDViewController::updateMenu);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_guidObservation = context->observe(item, GuidKey, [this] {
            if (!m_guidField->isModified()) {
                m_guidField->setText(this->item()->guid());
            }
            updateErrorButton();
        });
        m_errorObservation = context->observe(item, QStringLiteral("errors.guid"), [this] { updateErrorButton(); });
        connect(context, &nvl::ManagedObjectContext::objectsDidChange, this, [this] { updateErrorButton(); });
    }
    m_guidField->setText(item->guid());
    updateErrorButton();
    updateMenu();
}

QWidget* NVLItemUniqueIDViewController::initialFirstResponder() const
{
    return m_guidField;
}

void NVLItemUniqueIDViewController::updateMenu()
{
    m_toggleEditable->setText(m_guidField->isReadOnly() ? tr("Make Editable…") : tr("End Editing"));
}

void NVLItemUniqueIDViewController::setEditable(bool editable, bool focus)
{
    m_guidField->setReadOnly(!editable);
    updateMenu();
    if (editable && focus) {
        m_guidField->setFocus(Qt::OtherFocusReason);
        m_guidField->selectAll();
    }
}

void NVLItemUniqueIDViewController::toggleUniqueIDEditable()
{
    if (m_guidField->isReadOnly() && !item()->guid().isEmpty()) {
        ItemUniqueIDRules::EditFacts facts;
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        facts.warningSuppressed = defaults.boolForKey(suppressKey());
        facts.itemDateLastPublished = item()->dateLastPublished();
        facts.itemPubDate = item()->pubDate();
        NVLFeed* feed = item()->feed();
        facts.feedDateLastReloaded = feed && feed->settings() ? feed->settings()->dateLastReloaded() : QDateTime();
        if (!ItemUniqueIDRules::warnsBeforeEditing(facts)) {
            setEditable(true, true);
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
        QPointer<NVLItemUniqueIDViewController> self(this);
        m_alert = Alert::show(alert, window(), [self](const UserInteraction::AlertAnswer& answer) {
            if (!self) {
                return;
            }
            const auto outcome = ItemUniqueIDRules::outcomeOfWarning(answer.button, answer.checkBoxChecked);
            if (outcome.suppressFromNowOn) {
                nvl::UserDefaults::standardUserDefaults().setValue(suppressKey(), true);
            }
            if (outcome.makeEditable) {
                self->setEditable(true, true);
            }
        });
        return;
    }
    if (!m_guidField->isReadOnly() && m_guidField->hasFocus()) {
        // Leaving the field ends the edit and registers it.
        fieldDidEndEditing();
        m_guidField->clearFocus();
    }
    setEditable(m_guidField->isReadOnly(), false);
}

void NVLItemUniqueIDViewController::generateUniqueID()
{
    if (m_popover) {
        m_popover->close();
    }
    if (item()->guid().isEmpty()) {
        generateGUID();
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("generateUniqueIDAlert");
    alert.message = tr("Are you sure you want to generate a new Unique ID to replace the existing one?");
    alert.informativeText = tr("The Unique ID (GUID) uniquely identifies items in your feed. Changing the Unique ID "
                               "may cause this item to appear as a duplicate in some applications.");
    alert.buttons = {{tr("Generate"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLItemUniqueIDViewController> self(this);
    m_alert = Alert::show(alert, window(), [self](const UserInteraction::AlertAnswer& answer) {
        if (self && answer.button == 0) {
            self->generateGUID();
        }
    });
}

void NVLItemUniqueIDViewController::generateGUID()
{
    item()->generateUniqueID();
    if (NVLFeed* feed = item()->feed()) {
        feed->validate();
    }
    m_guidField->setText(item()->guid());
    m_guidField->setModified(false);
    updateErrorButton();
}

QString NVLItemUniqueIDViewController::errorMessage() const
{
    if (const QString own = item()->errors().value(GuidKey).toString(); !own.isEmpty()) {
        return own;
    }
    NVLFeed* feed = item()->feed();
    if (!feed || !feed->hasDuplicateGuid(item()->guid())) {
        return QString();
    }
    feed->validate();
    return ItemUniqueIDRules::feedMessageForItem(feed->errors().value(QStringLiteral("items")).toList(),
                                                 item()->objectID());
}

void NVLItemUniqueIDViewController::updateErrorButton()
{
    NVLFeed* feed = item()->feed();
    const bool error =
        !item()->errors().value(GuidKey).toString().isEmpty() || (feed && feed->hasDuplicateGuid(item()->guid()));
    m_errorButton->setVisible(error);
}

NVLItemEditorErrorPopoverController* NVLItemUniqueIDViewController::errorPopoverController()
{
    if (!m_popover) {
        m_popover = new NVLItemEditorErrorPopoverController(this);
        auto* generate = new QPushButton(tr("Generate Unique ID…"), m_popover);
        generate->setObjectName(QStringLiteral("generateUniqueIDButton"));
        connect(generate, &QPushButton::clicked, this, &NVLItemUniqueIDViewController::generateUniqueID);
        m_popover->addCustomView(generate);
    }
    return m_popover;
}

void NVLItemUniqueIDViewController::showError()
{
    NVLItemEditorErrorPopoverController* popover = errorPopoverController();
    popover->setTitle(errorMessage());
    popover->showRelativeToButton(m_errorButton);
}

void NVLItemUniqueIDViewController::fieldDidBeginEditing()
{
    if (!m_editing && !m_guidField->isReadOnly()) {
        m_editing = true;
        m_previousObjectValue = item()->guid();
    }
}

void NVLItemUniqueIDViewController::fieldDidEndEditing()
{
    if (m_guidField->isReadOnly() || !m_editing) {
        return;
    }
    m_editing = false;
    // Each end of editing is one undo step, also when the text stayed as it was.
    const QString value = m_guidField->text();
    UndoGroup group(item()->managedObjectContext(), tr("Unique ID"));
    item()->setValue(value, GuidKey, m_previousObjectValue, undoManager());
    m_previousObjectValue = value;
    m_guidField->setModified(false);
    if (NVLFeed* feed = item()->feed()) {
        feed->validate();
    }
    updateErrorButton();
}

nvl::Result<void> NVLItemUniqueIDViewController::commitEditing()
{
    fieldDidEndEditing();
    return nvl::ok();
}

QMessageBox* NVLItemUniqueIDViewController::alert() const
{
    return m_alert;
}
