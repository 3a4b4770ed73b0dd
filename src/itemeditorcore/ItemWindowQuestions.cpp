/*
 * Builds the alerts shown when an item is saved, reverted or closed, and turns the answers into
 * calls on the editing session. Saving and closing both commit the focused field first, then
 * branch on draft state and validity; where an answer is needed, the host is asked and the work
 * goes on inside its callback. Those callbacks capture the flow, so it has to outlive a question
 * that is still open. Once a question about closing has been asked, the chain ends in either
 * close() or closeCancelled(), and a new branch must keep to that.
 */
#include "itemeditorcore/ItemWindowQuestions.h"

#include "itemeditorcore/ItemEditingSession.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"

#include <QCoreApplication>

namespace {

// The first argument is the context the translations are filed under; with another name the
// lookups would fall back to the English text.
QString tr(const char* text)
{
    return QCoreApplication::translate("ItemWindowQuestions", text);
}

} // namespace

// The handlers below know a button only by its index, so the order here is a contract with them.
// Index 1 is Cancel except in the invalid-item kinds, where it gives up the edits; index 2, where
// there is one, is Don't Save.
ItemWindowQuestion ItemWindowQuestion::make(Kind kind)
{
    ItemWindowQuestion question;
    question.kind = kind;
    switch (kind) {
    case Kind::SaveChanges:
        question.name = QStringLiteral("saveChangesAlert");
        question.message = tr("Do you want to save the changes to this item?");
        question.informativeText = tr("If you don't save, your changes will be lost.");
        question.buttons = {tr("Save"), tr("Cancel"), tr("Don't Save")};
        break;
    case Kind::DraftWhenClosing:
        question.name = QStringLiteral("saveDraftAlert");
        question.message = tr("Do you want to save this item to the feed?");
        question.informativeText =
            tr("If you choose to save it as a draft, it will not be published until you save it to the feed.");
        question.buttons = {tr("Save to Feed"), tr("Cancel"), tr("Don't Save")};
        // DraftWhenSaving sets no check box title, and askDraft() takes the empty title to mean
        // that the first button saves to the feed.
        question.checkBoxTitle = tr("Save as Draft");
        question.firstButtonWhenChecked = tr("Save Draft");
        break;
    case Kind::DraftWhenSaving:
        question.name = QStringLiteral("saveDraftToFeedAlert");
        question.message = tr("Do you want to save this draft to the feed?");
        question.informativeText = tr("The item will no longer be a draft, and will be published with the feed.");
        question.buttons = {tr("Save to Feed"), tr("Cancel")};
        break;
    case Kind::InvalidItemWhenClosing:
    case Kind::InvalidItemWhenSaving:
        question.name = QStringLiteral("invalidItemAlert");
        question.message = tr("This cannot be saved to the feed, because it has errors.");
        question.informativeText = tr("Correct the errors before saving the item, or revert the changes.");
        // Only the button titles differ between the two kinds. The meaning of each index is the
        // same, which lets showInvalidItem() serve both with one callback.
        question.buttons = kind == Kind::InvalidItemWhenClosing
                               ? QStringList{tr("Continue Editing"), tr("Close Anyway")}
                               : QStringList{tr("Continue"), tr("Revert")};
        break;
    case Kind::TitleEmpty:
        question.name = QStringLiteral("titleEmptyAlert");
        question.message = tr("Title is empty.");
        question.informativeText = tr("Do you really want to save the item without a title?");
        question.buttons = {tr("Continue"), tr("Cancel")};
        break;
    case Kind::LinkEmpty:
        question.name = QStringLiteral("linkEmptyAlert");
        question.message = tr("Link is empty.");
        question.informativeText = tr("Do you really want to save the item without a link?");
        question.buttons = {tr("Continue"), tr("Cancel")};
        break;
    case Kind::DescriptionEmpty:
        question.name = QStringLiteral("descriptionEmptyAlert");
        question.message = tr("Description is empty.");
        question.informativeText = tr("Do you really want to save the item without a description?");
        question.buttons = {tr("Continue"), tr("Cancel")};
        break;
    case Kind::Revert:
        question.name = QStringLiteral("revertItemAlert");
        question.message = tr("Are you sure you want to revert this item?");
        question.informativeText = tr("Any changes not saved will be lost.");
        question.buttons = {tr("Revert"), tr("Cancel")};
        break;
    }
    return question;
}

// The session is held by reference and must outlive the flow.
ItemWindowQuestionFlow::ItemWindowQuestionFlow(ItemEditingSession& session, Host host)
    : m_session(session), m_host(std::move(host))
{
}

void ItemWindowQuestionFlow::save()
{
    // What is typed in the field that has the focus is part of what is saved, and of what the
    // questions look at.
    if (const nvl::Result<void> committed = m_session.commitEditing(); !committed) {
        m_host.presentError(committed.error());
        return;
    }
    NVLFeedItem* item = m_session.item();
    // A host without confirmsSavingDraft counts as one that wants the question. When the host
    // answers false, the draft goes on like any other item: it is validated, checked for empty
    // fields and saved with its draft flag cleared.
    if (item->isDraft() && (!m_host.confirmsSavingDraft || m_host.confirmsSavingDraft())) {
        askDraft(false);
        return;
    }
    if (!item->validate()) {
        showInvalidItem(false);
        return;
    }
    checkRequiredFields([this](bool proceed) {
        if (!proceed) {
            return;
        }
        // The item is fetched again because this may run long after save() has returned, when its
        // local pointer no longer exists.
        NVLFeedItem* item = m_session.item();
        const bool wasDraft = item->isDraft();
        // The flag changes before the save so that the new value is part of what is saved. If the
        // save fails the old value is put back, and a draft remains a draft.
        item->setIsDraft(false);
        if (const nvl::Result<void> saved = m_session.saveItem(); !saved) {
            item->setIsDraft(wasDraft);
            m_host.presentError(saved.error());
        }
    });
}

void ItemWindowQuestionFlow::revert()
{
    m_host.ask(ItemWindowQuestion::make(ItemWindowQuestion::Kind::Revert), [this](const ItemWindowAnswer& answer) {
        // Cancel (1) and an alert that went away without a choice (-1) both leave the edits alone.
        if (answer.button == 0) {
            m_session.revertItem();
        }
    });
}

bool ItemWindowQuestionFlow::shouldClose()
{
    // The commit comes before hasUnsavedChanges() because the text in the focused field may be the
    // only change there is. When it fails, no question is opened: the error is presented and the
    // window stays.
    if (const nvl::Result<void> committed = m_session.commitEditing(); !committed) {
        m_host.presentError(committed.error());
        return false;
    }
    if (!m_session.hasUnsavedChanges()) {
        return true;
    }
    NVLFeedItem* item = m_session.item();
    // Draft state is looked at before validity, since a draft with errors may still be saved as a
    // draft. askDraft() validates only when the item is to go to the feed.
    if (item->isDraft()) {
        askDraft(true);
    } else if (item->validate()) {
        askSaveChanges();
    } else {
        showInvalidItem(true);
    }
    return false;
}

// On false the caller restores whatever it changed on the item; on true it is also the caller that
// closes the window.
bool ItemWindowQuestionFlow::saveAndReport(bool closing)
{
    if (const nvl::Result<void> saved = m_session.saveItem(); !saved) {
        m_host.presentError(saved.error());
        if (closing) {
            m_host.closeCancelled();
        }
        return false;
    }
    return true;
}

void ItemWindowQuestionFlow::askSaveChanges()
{
    m_host.ask(ItemWindowQuestion::make(ItemWindowQuestion::Kind::SaveChanges), [this](const ItemWindowAnswer& answer) {
        switch (answer.button) {
        case 0:
            // The window closes only after the empty-field questions have passed and the save has
            // succeeded. A failed save needs no handling here, because saveAndReport(true) has
            // already cancelled the close.
            checkRequiredFields([this](bool proceed) {
                // A question cancelled on the way keeps the window open, and a close-all waiting
                // for it learns so.
                if (!proceed) {
                    m_host.closeCancelled();
                    return;
                }
                if (saveAndReport(true)) {
                    m_host.close();
                }
            });
            return;
        case 2:
            m_session.discardAutosave();
            m_host.close();
            return;
        // Cancel (1) and a dismissed alert (-1) both keep the window open.
        default:
            m_host.closeCancelled();
            return;
        }
    });
}

void ItemWindowQuestionFlow::askDraft(bool closing)
{
    ItemWindowQuestion question = ItemWindowQuestion::make(closing ? ItemWindowQuestion::Kind::DraftWhenClosing
                                                                   : ItemWindowQuestion::Kind::DraftWhenSaving);
    if (closing) {
        // A new item starts as a proposal to publish; an item that was a draft stays one.
        question.checkBoxChecked = !m_session.deleteItemOnClose() && m_session.item()->isDraft();
        // The button title has to match the box from the start. An existing draft opens ticked
        // with "Save Draft"; an item for which deleteItemOnClose() is true opens unticked with
        // "Save to Feed".
        if (question.checkBoxChecked) {
            question.buttons[0] = question.firstButtonWhenChecked;
        }
    }
    // Without a check box the answer's checkBoxChecked carries no meaning, so the callback has to
    // know whether one was offered.
    const bool hasCheckBox = !question.checkBoxTitle.isEmpty();
    m_host.ask(question, [this, closing, hasCheckBox](const ItemWindowAnswer& answer) {
        switch (answer.button) {
        case 0: {
            NVLFeedItem* item = m_session.item();
            const bool wasDraft = item->isDraft();
            if (!hasCheckBox || !answer.checkBoxChecked) {
                // Validation comes before the flag is cleared, so an item turned away here is
                // still a draft while the invalid-item alert is open.
                if (!item->validate()) {
                    showInvalidItem(closing);
                    return;
                }
                item->setIsDraft(false);
            }
            if (!saveAndReport(closing)) {
                // When the box was ticked the flag was never cleared, and this changes nothing.
                item->setIsDraft(wasDraft);
                return;
            }
            if (closing) {
                m_host.close();
            }
            return;
        }
        case 2:
            // Kept while the window stays open; the draft's Don't Save on closing discards it.
            if (closing) {
                m_session.discardAutosave();
                m_host.close();
            }
            return;
        default:
            if (closing) {
                m_host.closeCancelled();
            }
            return;
        }
    });
}

// Button 1 reverts in both cases, and on closing the window then goes too. Any other answer
// returns to editing, which the host needs to hear about only when a close was waiting.
void ItemWindowQuestionFlow::showInvalidItem(bool closing)
{
    m_host.ask(ItemWindowQuestion::make(closing ? ItemWindowQuestion::Kind::InvalidItemWhenClosing
                                                : ItemWindowQuestion::Kind::InvalidItemWhenSaving),
               [this, closing](const ItemWindowAnswer& answer) {
                   if (answer.button == 1) {
                       m_session.revertItem();
                       if (closing) {
                           m_host.close();
                       }
                   } else if (closing) {
                       m_host.closeCancelled();
                   }
               });
}

// When there is nothing to ask, proceed runs before this returns; otherwise it runs from the last
// answer. Callers must cope with both.
void ItemWindowQuestionFlow::checkRequiredFields(std::function<void(bool)> proceed)
{
    askRequired(0, std::move(proceed));
}

// A loop that can be resumed: it stops at the first field that needs a question, and Continue
// enters it again one step further on. With title and description empty, a link present and all
// warnings on, step 0 asks, step 1 passes, step 2 asks, and the call with step 3 skips the loop
// and reports true.
void ItemWindowQuestionFlow::askRequired(int step, std::function<void(bool)> proceed)
{
    NVLFeedItem* item = m_session.item();
    const NVLFeed* feed = item->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    for (; step < 3; ++step) {
        bool asks = false;
        ItemWindowQuestion::Kind kind = ItemWindowQuestion::Kind::TitleEmpty;
        // An item without a feed or feed settings has no warnings to honour, so the save goes
        // ahead unasked.
        if (!settings) {
            break;
        }
        switch (step) {
        case 0:
            asks = settings->warnIfTitleEmpty() && item->title().isEmpty();
            kind = ItemWindowQuestion::Kind::TitleEmpty;
            break;
        case 1:
            // The item stores an empty link as none: no link is what is asked about.
            asks = settings->warnIfLinkEmpty() && item->link().isEmpty();
            kind = ItemWindowQuestion::Kind::LinkEmpty;
            break;
        default:
            asks = settings->warnIfDescriptionEmpty() && item->descriptionText().isEmpty();
            kind = ItemWindowQuestion::Kind::DescriptionEmpty;
            break;
        }
        if (asks) {
            // proceed is captured by copy because the answer may arrive after this call has ended.
            // The return that follows keeps it to one open question at a time.
            m_host.ask(ItemWindowQuestion::make(kind), [this, step, proceed](const ItemWindowAnswer& answer) {
                if (answer.button == 0) {
                    askRequired(step + 1, proceed);
                } else {
                    proceed(false);
                }
            });
            return;
        }
    }
    proceed(true);
}
