#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

class NVLCategory;
class QLabel;
class QMenu;
class QToolButton;

// "Categories:": a pull-down of the feed's categories, rebuilt each time it opens, in which each
// category is ticked while the item has it (choosing one toggles it, one undo step), ending with
// "Edit Categories…"; beside it the item's category names, sorted and joined as the locale joins
// a list.
class NVLItemCategoriesViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemCategoriesViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QToolButton* categoriesPopUp() const { return m_popUp; }
    QMenu* categoriesMenu() const { return m_menu; }
    const QString& currentCategoryNames() const { return m_currentNames; }
    // Rebuilds the menu as its opening does.
    void categoriesPopUpWillPopUp();
    void toggleCategory(NVLCategory* category);
    QWidget* initialFirstResponder() const override;

Q_SIGNALS:
    // "Edit Categories…" was chosen: the window shows the category list sheet.
    void editCategoriesRequested();

private:
    void updateCurrentCategories();

    QToolButton* m_popUp;
    QMenu* m_menu;
    QLabel* m_names;
    QString m_currentNames;
    nvl::ObservationHandle m_observation;
};
