#pragma once

#include <QDialog>

#include <functional>

class NVLFeed;
class LibraryAccess;
class QRadioButton;

// The sheet that renumbers a feed's items by title or by publication date, drafts first. Kept by
// the library window, so the choices persist between showings within a run.
class NVLReorderItemsController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLReorderItemsController(LibraryAccess& libraryManager, QWidget* parent = nullptr);

    // Completion code 1 after reordering, 0 on cancel.
    void showSheetOnWindow(NVLFeed* feed, std::function<void(int)> completionHandler);
    // Reorders with the current choices; false (with an alert) when the library cannot be saved.
    bool reorder();

private:
    LibraryAccess& m_libraryManager;
    NVLFeed* m_feed = nullptr;
    std::function<void(int)> m_completionHandler;
    QRadioButton* m_byTitle;
    QRadioButton* m_byDate;
    QRadioButton* m_ascending;
    QRadioButton* m_descending;
};
