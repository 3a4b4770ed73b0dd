#pragma once

#include "itemeditor/ItemEditFormSeam.h"
#include "itemeditorcore/ItemEditingSession.h"
#include "itemeditorcore/ItemWindowCommands.h"
#include "itemeditorcore/ItemWindowQuestions.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ObservationHandle.h"
#include "useroperations/UserInteraction.h"
#include "widgets/CommandTarget.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>

#include <memory>

class FieldBinding;
class NVLAuthenticationPanel;
class NVLEditorHTMLTextView;
class NVLFeedItem;
class NVLFormatBarController;
class NVLItemEditTemplateController;
class NVLItemEditorToolbarController;
class NVLItemEditorView;
class NVLEditItemCategoriesController;
class NVLItemFindBar;
class NVLLibraryManager;
class NVLPublishLog;
class NVLToolbar;
class QAction;
class QMenu;

// The window of one feed item: the item form over the window's own editing context, the File,
// Edit and Item menus, the questions before saving, reverting and closing, the autosave and the
// window's frame.
class NVLItemWindowController final : public QMainWindow, public CommandTarget {
    Q_OBJECT

public:
    struct Services {
        ItemEditingSession::Services session;
        // The login prompt of fetches the window starts (the image sheet's size); none cancels.
        NVLAuthenticationPanel* authenticationPanel = nullptr;
        // Upload and Insert's upload: none leaves it disabled.
        NVLLibraryManager* libraryManager = nullptr;
        NVLPublishLog* publishLog = nullptr;
        // File ▸ Quit Nivolo: the application's quit; none leaves the command out.
        std::function<void()> quit;
        // The preview pane that takes the form's place; none leaves Show Preview disabled.
        std::function<QWidget*(NVLFeedItem* item, QWidget* parent)> makePreview;
        // The application's Window and Help menus, after the window's own.
        QList<CommandMenu> applicationMenus;
    };

    // item: in the library's main context. The window is built at once and shown by showWindow().
    // editorServices: what the form's panes are handed, and what the window asks through and keeps
    // its frame and bars in.
    NVLItemWindowController(NVLFeedItem* item, const Services& services, const EditorServices& editorServices,
                            QWidget* parent = nullptr);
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
    const EditorServices& editorServices() const { return m_editorServices; }
    NVLFeedItem* item() const { return m_session->item(); }
    NVLFeedItem* originalItem() const { return m_session->originalItem(); }
    ItemEditingSession& session() const { return *m_session; }
    ItemWindowQuestionFlow& questions() const { return *m_questions; }
    QWidget* formWidget() const { return m_form.widget; }
    NVLItemEditorView* editorView() const { return m_editorView; }
    NVLItemEditorToolbarController* toolbarController() const { return m_toolbarController; }
    NVLToolbar* toolbar() const;
    NVLFormatBarController* formatBarController() const { return m_formatBar; }
    NVLItemFindBar* findBar() const { return m_findBar; }
    // The category list sheet of the item's feed while it shows (made anew for each showing, as
    // the sheet goes when it ends).
    NVLEditItemCategoriesController* categoriesSheet() const;
    void showCategoriesSheet();
    NVLEditorHTMLTextView* descriptionTextView() const;
    // The description editor the find bar searches: the source editor or the rich one.
    QWidget* findableDescriptionEditor() const;
    // The format bar acts on the description editor shown now.
    void connectFormatBar();
    // The action of a command (with its tag for the editing modes and preview types).
    QAction* action(ItemWindowCommands::Command command, int tag = 0) const;
    // The window's subtitle: "Draft", "Edited", "Edited (Draft)" or nothing.
    QString windowSubtitle() const;

    bool isPreviewVisible() const { return m_previewVisible; }
    // Swaps the preview in for the form (or back), keeping the focus, selection and scroll position.
    void setPreviewVisible(bool visible);
    QWidget* previewWidget() const { return m_preview; }
    // The editing-mode command: asks before converting a description to Markdown or rich text.
    void chooseEditingMode(int mode);
    void toggleShowMargins();
    void toggleFormatBarVisible();

    bool deleteItemOnClose() const { return m_session->deleteItemOnClose(); }
    void setDeleteItemOnClose(bool deleteOnClose) { m_session->setDeleteItemOnClose(deleteOnClose); }

    // Shows the window and brings it forward; the first time the form's first control takes the focus.
    void showWindow();
    // Names an untitled item after the file and hands the file to the form.
    bool attachEnclosureFromURL(const QUrl& fileURL);
    // At quit: writes unsaved work to the autosave file.
    nvl::Result<void> autosaveItemForAppTermination();
    // Closes the window without asking (the item is about to be deleted, or a question was answered).
    void closeWithoutAsking();
    // The library's save or merge removed the item: the window closes, saying so when it had
    // unsaved work.
    void itemWasRemovedElsewhere();
    // Asks to close as the Close command does; the answer closes the window or cancels.
    void performClose();
    // The window's frame as it is kept in the defaults.
    void saveFrame() const;

    // CommandTarget
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;
    void validateCommands();
    // The item template sheet, made on the first Edit Template; none before.
    NVLItemEditTemplateController* templateSheet() const;

Q_SIGNALS:
    // The window closed (true), or a close it asked about did not go ahead (false).
    void didClose(NVLItemWindowController* controller, bool closed);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the Undo key and the Edit menu do first: the typing not yet finished becomes an edit.
    void finishTypingForUndo();
    struct CommandAction {
        ItemWindowCommands::Command command;
        int tag;
        QAction* action;
    };

    void buildMenus();
    void buildChrome();
    void updateMarginsFromDefaults();
    void updateFormatBarVisibility();
    void setEditingMode(int mode);
    void askToConvert(int mode);
    int editingMode() const;
    void updateTitle();
    void editTemplate();
    void restoreFrame();
    void ask(const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer);
    void presentError(const nvl::Error& error);
    ItemWindowCommands::State commandState() const;
    QList<QRect> screenGeometries() const;
    // Undo or Redo from the keys, as the menu entry runs it.
    void triggerCommand(ItemWindowCommands::Command command);
    void followSelectionOf(QWidget* focus);
    // The control the Edit commands act on: the focused one, or the one the menu bar took the focus from.
    QWidget* commandFocus() const;

    Services m_services;
    EditorServices m_editorServices;
    std::unique_ptr<ItemEditingSession> m_session;
    std::unique_ptr<ItemWindowQuestionFlow> m_questions;
    ItemEditForm m_form;
    QList<CommandAction> m_actions;
    // The toolbar's own buttons for Preview, Margins, Template and Upload, following the commands.
    QHash<ItemWindowCommands::Command, QAction*> m_toolbarActions;
    QList<QAction*> m_applicationActions;
    QMenu* m_editingModeMenu = nullptr;
    NVLItemEditorView* m_editorView = nullptr;
    NVLItemEditorToolbarController* m_toolbarController = nullptr;
    FieldBinding* m_titleBinding = nullptr;
    NVLFormatBarController* m_formatBar = nullptr;
    NVLItemFindBar* m_findBar = nullptr;
    QPointer<NVLEditItemCategoriesController> m_categoriesSheet;
    QWidget* m_preview = nullptr;
    bool m_previewVisible = false;
    QPointer<QWidget> m_firstResponderBeforeTogglingPreview;
    QPointer<NVLItemEditTemplateController> m_templateSheet;
    std::optional<std::pair<int, int>> m_selectedRangeBeforeTogglingPreview;
    QPoint m_scrollPositionBeforeTogglingPreview;
    bool m_wasFullScreen = false;
    nvl::ObservationHandle m_titleObservation;
    nvl::ObservationHandle m_draftObservation;
    nvl::ObservationHandle m_modeObservation;
    nvl::ObservationHandle m_rowsObservation;
    nvl::ObserverToken m_formatBarDefaultsObservation;
    nvl::ObserverToken m_showMarginsObservation;
    nvl::ObserverToken m_marginsWidthObservation;
    nvl::ObserverToken m_fullScreenMarginsObservation;
    QMetaObject::Connection m_selectionConnection;
    QPointer<QWidget> m_commandFocus;
    bool m_shownOnce = false;
    bool m_closingConfirmed = false;
    bool m_closed = false;
};
