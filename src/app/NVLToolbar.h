#pragma once

#include <QToolBar>

class QLineEdit;

// The library window's toolbar: view-mode buttons, new item, reload, publish and the search
// field. Its buttons are the window's own actions, so they validate with the menus.
class NVLToolbar final : public QToolBar {
    Q_OBJECT

public:
    static inline const QString Identifier = QStringLiteral("NVLLibraryToolbar");

    explicit NVLToolbar(QWidget* parent = nullptr);

    // Adds the action as a toolbar item (the same QAction the menus hold).
    void addItem(QAction* action);
    void addSearchField();
    QLineEdit* searchField() const { return m_searchField; }

Q_SIGNALS:
    void searchRequested(const QString& text);

private:
    QLineEdit* m_searchField = nullptr;
};
