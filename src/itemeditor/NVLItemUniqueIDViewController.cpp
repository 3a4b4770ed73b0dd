/*
 * Puts an item's guid in a line edit that starts read-only, beside a menu that unlocks it or
 * generates a new value and an error button that opens a popover. When the unlocked field takes
 * the focus the present guid is remembered; the end of editing passes the new text and that
 * remembered value to UniqueIDEditor. Changes in the other direction arrive through observations
 * of the item, which refresh the error button and, unless the field holds uncommitted typing, its
 * text. The m_editing flag pairs begin and end, so an end without a begin writes nothing.
 */
#include "itemeditor/NVLItemUniqueIDViewController.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/UniqueIDEditor.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

const QString GuidKey = QStringLiteral("guid");

// Calls the function when the field takes the focus: the edit's original value is kept then.
class FocusInWatcher final : public QObject {
public:
    FocusInWatcher(QObject* parent, std::function<void()> focusIn) : QObject(parent), m_focusIn(std::move(focusIn)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            m_focusIn();
        }
        // The event is only watched, never consumed: the base class returns false, so the field
        // still handles its own focus change.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_focusIn;
};

} // namespace

NVLItemUniqueIDViewController::NVLItemUniqueIDViewController(NVLFeedItem* item, const EditorServices& services,
                                                             QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_editor(new UniqueIDEditor(item, services, this)),
      m_guidField(new QLineEdit(this)), m_permaLink(new QCheckBox(tr("Permalink"), this)),
      m_errorButton(new QToolButton(this)), m_actionButton(new QToolButton(this)),
      m_toggleEditable(new QAction(tr("Make Editable…"), this)),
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
    // The watcher is a child of this controller, so Qt deletes it together with the row and no
    // member has to hold it.
    m_guidField->installEventFilter(new FocusInWatcher(this, [this] { fieldDidBeginEditing(); }));
    connect(m_guidField, &QLineEdit::editingFinished, this, &NVLItemUniqueIDViewController::fieldDidEndEditing);
    connect(m_toggleEditable, &QAction::triggered, this, &NVLItemUniqueIDViewController::toggleUniqueIDEditable);
    connect(m_generate, &QAction::triggered, this, &NVLItemUniqueIDViewController::generateUniqueID);
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemUniqueIDViewController::showError);
    connect(menu, &QMenu::aboutToShow, this, &NVLItemUniqueIDViewController::updateMenu);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_guidObservation = context->observe(item, GuidKey, [this] {
            // Typing sets the modified flag and setText clears it. A guid changed elsewhere
            // therefore appears at once in an untouched field but does not overwrite text that is
            // still being typed.
            if (!m_guidField->isModified()) {
                m_guidField->setText(this->item()->guid());
            }
            updateErrorButton();
        });
        m_errorObservation = context->observe(item, QStringLiteral("errors.guid"), [this] { updateErrorButton(); });
        // The message may be the feed's, for an ID that two items share, so a change to another
        // object in the context can raise or clear it without touching this item.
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
    // Comes after the read-only switch because the menu title is derived from the field's state.
    updateMenu();
    if (editable && focus) {
        m_guidField->setFocus(Qt::OtherFocusReason);
        m_guidField->selectAll();
    }
}

void NVLItemUniqueIDViewController::toggleUniqueIDEditable()
{
    // The editor's question applies just to unlocking an ID that exists. An empty guid is unlocked
    // directly, and locking the field again never asks.
    if (m_guidField->isReadOnly() && !item()->guid().isEmpty()) {
        // The answer may arrive after the row has been destroyed; the guarded pointer then reads
        // as null and the answer is dropped.
        QPointer<NVLItemUniqueIDViewController> self(this);
        m_editor->askToMakeEditable(window(), [self] {
            if (self) {
                self->setEditable(true, true);
            }
        });
        return;
    }
    // The edit has to be registered while the field is still editable, since fieldDidEndEditing
    // ignores a read-only one. The editingFinished that clearFocus can cause then finds m_editing
    // false and writes nothing more.
    if (!m_guidField->isReadOnly() && m_guidField->hasFocus()) {
        // Leaving the field ends the edit and registers it.
        fieldDidEndEditing();
        m_guidField->clearFocus();
    }
    // The current read-only state is passed as the new editable state, which flips it: read-only
    // true gives editable true.
    setEditable(m_guidField->isReadOnly(), false);
}

void NVLItemUniqueIDViewController::generateUniqueID()
{
    if (m_popover) {
        m_popover->close();
    }
    m_editor->askToGenerate(window(), [this] { showGeneratedID(); });
}

void NVLItemUniqueIDViewController::showGeneratedID()
{
    // Written directly rather than left to the guid observation, which would skip a field that
    // still holds typed text.
    m_guidField->setText(item()->guid());
    m_guidField->setModified(false);
    updateErrorButton();
}

QString NVLItemUniqueIDViewController::errorMessage() const
{
    return m_editor->errorMessage();
}

void NVLItemUniqueIDViewController::updateErrorButton()
{
    m_errorButton->setVisible(m_editor->hasError());
}

NVLItemEditorErrorPopoverController* NVLItemUniqueIDViewController::errorPopoverController()
{
    // The guarded pointer is null again once the popover has been deleted, so the next call builds
    // a fresh one with its button.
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
    // Set at each opening, because the popover is kept between openings and the message may have
    // changed since.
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
    // Leaving the field after Return reports the end of editing a second time. The flag was
    // cleared by the first, so one edit does not become two undo steps.
    if (m_guidField->isReadOnly() || !m_editing) {
        return;
    }
    m_editing = false;
    // Each end of editing is one undo step, also when the text stayed as it was.
    const QString value = m_guidField->text();
    m_editor->setUniqueID(value, m_previousObjectValue);
    m_previousObjectValue = value;
    // Marks the text as committed, which lets the guid observation update the field again.
    m_guidField->setModified(false);
    updateErrorButton();
}

nvl::Result<void> NVLItemUniqueIDViewController::commitEditing()
{
    // Does nothing when no edit is under way, so it can be called at any time.
    fieldDidEndEditing();
    return nvl::ok();
}
