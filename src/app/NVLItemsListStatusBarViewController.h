#pragma once

#include <QWidget>

class NVLFeed;
class NVLPopover;
class QCheckBox;
class QToolButton;

// The bar under the items list while the selected feed has items with errors: a button with the
// number of those items, which opens a popover of their messages, and the switch that lists only
// them.
class NVLItemsListStatusBarViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemsListStatusBarViewController(QWidget* parent = nullptr);

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    // The feed and how many of its items have errors.
    void setSelectedFeed(NVLFeed* feed, qsizetype itemErrorCount);
    bool showErrorsOnly() const { return m_showErrorsOnly; }
    // Announces a change to the delegate (the list).
    void setShowErrorsOnly(bool showErrorsOnly);
    // The list's own change, told back without an announcement.
    void showErrorsOnlyDidChange(bool showErrorsOnly);
    QToolButton* errorButton() const { return m_errorButton; }
    NVLPopover* errorPopover();
    void showErrorPopover();

    // "“title”: message; message" for each item of the feed that has errors.
    static QStringList itemErrorSummaries(const NVLFeed* feed);

Q_SIGNALS:
    void showErrorsOnlyChanged(bool showErrorsOnly);

private:
    NVLFeed* m_selectedFeed = nullptr;
    bool m_showErrorsOnly = false;
    QToolButton* m_errorButton;
    QCheckBox* m_errorsOnlyToggle;
    NVLPopover* m_errorPopover = nullptr;
};
