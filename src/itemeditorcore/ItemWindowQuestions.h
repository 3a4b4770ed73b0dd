#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>

class ItemEditingSession;

// One question the item window asks before it saves, reverts or closes: what the alert says and
// which buttons it offers, first the default. The window shows it; tests answer it.
struct ItemWindowQuestion {
    enum class Kind {
        SaveChanges,
        DraftWhenClosing,
        DraftWhenSaving,
        InvalidItemWhenClosing,
        InvalidItemWhenSaving,
        TitleEmpty,
        LinkEmpty,
        DescriptionEmpty,
        Revert,
    };
    Kind kind = Kind::SaveChanges;
    // Names the alert for tests and accessibility.
    QString name;
    QString message;
    QString informativeText;
    QStringList buttons;
    // A check box under the text; none when empty. While it is ticked the first button reads
    // firstButtonWhenChecked.
    QString checkBoxTitle;
    bool checkBoxChecked = false;
    QString firstButtonWhenChecked;

    static ItemWindowQuestion make(Kind kind);
};

struct ItemWindowAnswer {
    // The index of the button chosen; -1 when the alert went away without one (a cancel).
    int button = -1;
    bool checkBoxChecked = false;
};

// The chain of questions behind Save, Revert to Saved and Close, decided here and asked through
// the host: the draft question, the invalid-item alert, the empty title, link and description
// questions and the save question. Nothing blocks: each answer arrives through a callback.
class ItemWindowQuestionFlow final {
public:
    using Answer = std::function<void(const ItemWindowAnswer&)>;
    struct Host {
        std::function<void(const ItemWindowQuestion&, Answer)> ask;
        std::function<void(const nvl::Error&)> presentError;
        // Closes the window without asking again.
        std::function<void()> close;
        // A close that was asked about does not go ahead.
        std::function<void()> closeCancelled;
        // Whether saving a draft asks first (NVLItemWindowConfirmBeforeSavingDraftToFeed).
        std::function<bool()> confirmsSavingDraft;
    };

    ItemWindowQuestionFlow(ItemEditingSession& session, Host host);

    // File ▸ Save.
    void save();
    // File ▸ Revert to Saved.
    void revert();
    // The window is asked to close: true when it may close now; otherwise a question is open and
    // its answer closes the window or cancels.
    bool shouldClose();

    // The three empty-field questions in turn; proceed(true) when the save may go on.
    void checkRequiredFields(std::function<void(bool)> proceed);

private:
    void askSaveChanges();
    void askDraft(bool closing);
    void showInvalidItem(bool closing);
    void askRequired(int step, std::function<void(bool)> proceed);
    // Saves; on failure presents the error and, when closing, cancels the close.
    bool saveAndReport(bool closing);

    ItemEditingSession& m_session;
    Host m_host;
};
