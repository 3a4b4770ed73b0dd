#pragma once

#include "feedsettings/content/NVLFeedListPanes.h"
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "platform/store/ObservationHandle.h"

class NVLItemEditorErrorPopoverController;
class QCheckBox;
class QLineEdit;

// The Podcast Index identity of the channel: the podcast's GUID (its digits equally wide, so
// that identifiers line up), the lock against moving the feed and the lock's owner.
class NVLFeedPodcastIndexAttributesViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastIndexAttributesViewController(QWidget* parent = nullptr);

    QLineEdit* guidField() const { return m_guid; }
    QCheckBox* lockedSwitch() const { return m_locked; }
    QLineEdit* lockedOwnerField() const { return m_owner; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void feedDidChange() override;

private:
    void updateGuidFont();
    // The placeholder is the GUID the feed would get from its published address; none without one.
    void updateGuidPlaceholder();

    QLineEdit* m_guid;
    QCheckBox* m_locked;
    QLineEdit* m_owner;
    QMetaObject::Connection m_changes;
};

// A table of the channel's Podcast Index entries whose cells with a validation message show an
// error button; the button opens the pane's one error popover with the entry's message.
class NVLPodcastIndexTableViewController : public NVLFeedObjectTableViewController {
    Q_OBJECT

public:
    // The popover the error buttons share; made on first use.
    NVLItemEditorErrorPopoverController* errorPopoverController();
    // Opens the popover for the cell at its error button (global coordinates).
    void showErrorForIndex(const QModelIndex& index, const QRect& buttonRect);
    // The error button of a cell, in the table's viewport; empty when the cell has no message.
    QRect errorButtonRect(const QModelIndex& index) const;

protected:
    using NVLFeedObjectTableViewController::NVLFeedObjectTableViewController;
    void setUpErrorCells();
    void feedDidChange() override;

private:
    nvl::ObservationHandle m_errorsObservation;
    NVLItemEditorErrorPopoverController* m_errorPopover = nullptr;
};

// The channel's podcast:funding links: name and URL.
class NVLFeedPodcastIndexFundingViewController final : public NVLPodcastIndexTableViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastIndexFundingViewController(QWidget* parent = nullptr);

    void addFunding() { addObject(); }
    void removeSelectedFundingObjects() { removeSelectedObjects(); }

protected:
    nvl::ManagedObject* insertNewObject() override;
    void removeObjects(const QList<nvl::ManagedObject*>& objects) override;
    QString addActionName() const override;
    QString removeActionName(qsizetype count) const override;
};

// The channel's podcast:txt records: purpose and text.
class NVLFeedPodcastTextEntryViewController final : public NVLPodcastIndexTableViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastTextEntryViewController(QWidget* parent = nullptr);

    void addTextEntry() { addObject(); }
    void removeSelectedTextEntryObjects() { removeSelectedObjects(); }

protected:
    nvl::ManagedObject* insertNewObject() override;
    void removeObjects(const QList<nvl::ManagedObject*>& objects) override;
    QString addActionName() const override;
    QString removeActionName(qsizetype count) const override;
};
