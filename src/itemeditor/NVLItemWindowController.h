#pragma once

#include "appcore/UserInteraction.h"
#include "itemeditor/ItemEditFormSeam.h"
#include "itemeditorcore/ItemEditingSession.h"
#include "itemeditorcore/ItemWindowCommands.h"
#include "itemeditorcore/ItemWindowQuestions.h"
#include "platform/store/ObservationHandle.h"
#include "widgets/CommandTarget.h"

#include <QHash>
#include <QMainWindow>
#include <QRect>

#include <functional>

#include <memory>

class NVLAuthenticationPanel;
class NVLFeedItem;
class NVLLibraryManager;
class NVLPublishLog;
class QAction;

namespace nvl {
class UserDefaults;
}

// The window of one feed item: the item form over the window's own editing context, the File,
// Edit and Item menus, the questions before saving, reverting and closing, the autosave and the
// window's frame.
class NVLItemWindowController final : public QMainWindow, public CommandTarget {
    Q_OBJECT

public:
    struct Services {
        ItemEditingSession::Services session;
        UserInteraction* interaction = nullptr;
        // The login prompt of fetches the window starts (the image sheet's size); none cancels.
        NVLAuthenticationPanel* authenticationPanel = nullptr;
        // Upload and Insert's upload: none leaves it disabled.
        NVLLibraryManager* libraryManager = nullptr;
        NVLPublishLog* publishLog = nullptr;
        nvl::UserDefaults* userDefaults = nullptr;
        // File ▸ Quit Nivolo: the application's quit; none leaves the command out.
        std::function<void()> quit;
    };

    // item: in the library's main context. The window is built at once and shown by showWindow().
    NVLItemWindowController(NVLFeedItem* item, const Services& services, QWidget* parent = nullptr);
    ~NVLItemWindowController() override;

    // The window's registered defaults, with the description editor's.
    static QVariantMap defaultPreferences();
    // Where a window opens when neither a saved frame nor the default size says: a content size
    // that fits the screen.
    static QSize defaultContentSize(const QRect& screen);
    // The NVLItemWindowDefaultSize text ("{width, height}" or "width height"), when it parses to a
    // size that fits one of the screens.
    static std::optional<QSize> defaultSizeFromText(const QString& text, const QList<QRect>& screens);
    // A question as the window shows it.
    static UserInteraction::Alert alertForQuestion(const ItemWindowQuestion& question);

    const Services& services() const { return m_services; }
    NVLFeedItem* item() const { return m_session->item(); }
    NVLFeedItem* originalItem() const { return m_session->originalItem(); }
    ItemEditingSession& session() const { return *m_session; }
    ItemWindowQuestionFlow& questions() const { return *m_questions; }
    QWidget* formWidget() const { return m_form.widget; }

    bool deleteItemOnClose() const { return m_session->deleteItemOnClose(); }
    void setDeleteItemOnClose(bool deleteOnClose) { m_session->setDeleteItemOnClose(deleteOnClose); }

    // Shows the window and brings it forward; the first time the form's first control takes the focus.
    void showWindow();
    // Names an untitled item after the file and hands the file to the form.
    void attachEnclosureFromURL(const QUrl& fileURL);
    // At quit: writes unsaved work to the autosave file.
    nvl::Result<void> autosaveItemForAppTermination();
    // Closes the window without asking (the item is about to be deleted, or a question was answered).
    void closeWithoutAsking();
    // Asks to close as the Close command does; the answer closes the window or cancels.
    void performClose();
    // The window's frame as it is kept in the defaults.
    void saveFrame() const;

    // CommandTarget
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;
    void validateCommands();

Q_SIGNALS:
    // The window closed (true), or a close it asked about did not go ahead (false).
    void didClose(NVLItemWindowController* controller, bool closed);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMenus();
    void updateTitle();
    void restoreFrame();
    void ask(const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer);
    void presentError(const nvl::Error& error);
    ItemWindowCommands::State commandState() const;
    QList<QRect> screenGeometries() const;

    Services m_services;
    std::unique_ptr<ItemEditingSession> m_session;
    std::unique_ptr<ItemWindowQuestionFlow> m_questions;
    ItemEditForm m_form;
    QHash<ItemWindowCommands::Command, QAction*> m_actions;
    nvl::ObservationHandle m_titleObservation;
    nvl::ObservationHandle m_draftObservation;
    bool m_shownOnce = false;
    bool m_closingConfirmed = false;
    bool m_closed = false;
};
