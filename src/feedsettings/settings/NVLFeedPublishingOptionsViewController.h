#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

#include <QComboBox>
#include <QVariant>

#include <functional>

class NVLLibrary;
class QCheckBox;
class QLabel;

// A pop-up that says just before its menu opens, so that its items can be rebuilt first.
class NVLWillPopUpComboBox final : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

Q_SIGNALS:
    void willPopUp();
};

// The feed-wide publishing choices that are not about destinations: how items dated in the future
// are published (a change rebuilds the feed's schedule), with a note naming the computer that
// publishes scheduled feeds; the script run after each publish, chosen from the user's scripts
// folder, whose menu is rebuilt each time it opens (a stored script that no longer qualifies is
// unset); and whether the publish sheet is shown before each publish.
class NVLFeedPublishingOptionsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    // Shows a folder in the file manager.
    using OpenFolder = std::function<void(const QString& path)>;

    explicit NVLFeedPublishingOptionsViewController(QWidget* parent = nullptr);
    ~NVLFeedPublishingOptionsViewController() override;

    // The file manager by default; tests record the folder instead.
    void setOpenFolder(OpenFolder openFolder) { m_openFolder = std::move(openFolder); }

    // "Open Scripts Folder": creates the folder when missing, shows it, and puts the selection back
    // on the current script.
    void openScriptsFolder();
    // Stores the script of that menu item ("No Script" unsets it), one undo step.
    void choosePostPublishingScript(int index);
    // Rebuilds the script menu from the folder and selects the stored script.
    void updateScriptPopUp();
    void updateFutureItemsInfoLabel();

    QComboBox* futureItemsPopUp() const { return m_futureItems; }
    QLabel* futureItemsInfoLabel() const { return m_futureItemsInfo; }
    NVLWillPopUpComboBox* scriptPopUp() const { return m_scriptPopUp; }
    QCheckBox* showConfirmationSwitch() const { return m_showConfirmation; }
    // The menu item of "Open Scripts Folder".
    int openScriptsFolderIndex() const { return m_scriptPopUp->count() - 1; }

protected:
    void feedDidChange() override;

private:
    void scriptItemActivated(int index);
    void futureItemsActionDidChange(const QVariant& value);

    QComboBox* m_futureItems;
    QLabel* m_futureItemsInfo;
    NVLWillPopUpComboBox* m_scriptPopUp;
    QCheckBox* m_showConfirmation;
    OpenFolder m_openFolder;
    // The library whose scheduling computer the note names, observed while a feed is shown.
    NVLLibrary* m_library = nullptr;
    FieldStateBinding* m_deviceObservation = nullptr;
    // The future-items choice last seen, to tell a change of the feed's choice from a new feed.
    NVLFeed* m_actionFeed = nullptr;
    QVariant m_action;
    bool m_buildingMenu = false;
};
