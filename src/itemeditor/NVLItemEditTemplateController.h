#pragma once

#include "platform/foundation/Error.h"
#include "useroperations/EditorServices.h"

#include <QDialog>

#include <functional>
#include <memory>

class NVLFeed;
class NVLItemTemplateFieldViewController;
class NVLItemTemplateHeaderViewController;
class QLabel;

namespace nvl {
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// The sheet in which a feed's item template is edited: for each field whether the item form shows
// it and the value new items start with, section by section (Standard RSS always, each extension
// while the feed uses it, WordPress while the feed posts to a WordPress weblog). It works in a
// private child context of the feed's, which follows the parent's saved changes; Save hands the
// changes to the library and saves it (the sheet stays open with the error when that fails), Cancel
// rolls them back.
class NVLItemEditTemplateController final : public QDialog {
    Q_OBJECT

public:
    // feed is an object of the library's main context; saveLibrary saves that context; the default
    // description's editor is handed `editors`.
    NVLItemEditTemplateController(NVLFeed* feed, std::function<nvl::Result<void>()> saveLibrary,
                                  const EditorServices& editors, QWidget* parent = nullptr);
    ~NVLItemEditTemplateController() override;

    // The feed in the sheet's own context.
    NVLFeed* feed() const { return m_feed; }
    nvl::ManagedObjectContext* managedObjectContext() const { return m_context.get(); }

    // Window-modal on the window; completion gets 1 after a successful Save and 0 after Cancel.
    void showSheetOnWindow(QWidget* window, std::function<void(int)> completion);

    void saveChanges();
    void cancelOperation();

    QList<NVLItemTemplateHeaderViewController*> visibleSections() const;
    NVLItemTemplateFieldViewController* field(const QString& title) const;
    // The save error shown on the sheet; hidden while there is none.
    QLabel* errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    class Private;
    EditorServices m_editors;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    NVLFeed* m_feed = nullptr;
    std::function<nvl::Result<void>()> m_saveLibrary;
    std::function<void(int)> m_completion;
    QLabel* m_error = nullptr;
    std::unique_ptr<Private> d;
};
