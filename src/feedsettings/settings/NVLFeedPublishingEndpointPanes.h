#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/EndpointPresets.h"
#include "feedsettingscore/EndpointTableModel.h"

class NVLTableView;
class QLabel;
class QMenu;
class QToolButton;

// The lists of endpoints told after each publish: a table of the feed's ping services (address and
// method) or WebSub hubs (address), exactly as tall as its rows, with add and remove buttons; the
// add button's menu offers well-known endpoints, those already listed disabled. Delete and Forward
// Delete remove the selected rows. Every change is one undo step of the feed's context.
class NVLFeedPublishingEndpointsViewController : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    NVLTableView* tableView() const { return m_tableView; }
    EndpointTableModel* model() const { return m_model; }
    QToolButton* addControl() const { return m_addControl; }
    QToolButton* removeControl() const { return m_removeControl; }
    QMenu* presetsMenu() const { return m_presetsMenu; }
    QLabel* errorLabel() const { return m_errorLabel; }
    bool canRemove() const;

    // A new empty row, selected alone with its first cell being edited.
    void addEndpoint();
    // A row for the preset of that menu index, selected alone.
    void chooseExistingEndpoint(int presetIndex);
    void removeSelectedEndpoints();
    // Enables each preset of the menu unless its address is listed.
    void validatePresetsMenu();
    // The table's height: the header + 2 + every row, or one empty row and its spacing.
    void updateTableViewHeight();

protected:
    NVLFeedPublishingEndpointsViewController(EndpointTableModel::Kind kind, QWidget* parent);
    void feedDidChange() override;

private:
    void setupAddControlMenu();
    void selectRow(int row);
    void updateRemoveControl();

    EndpointTableModel* m_model;
    NVLTableView* m_tableView;
    QToolButton* m_addControl;
    QToolButton* m_removeControl;
    QMenu* m_presetsMenu;
    QLabel* m_errorLabel;
    QList<nvl::feedsettings::EndpointPreset> m_presets;
};

class NVLFeedPublishingPingServicesViewController final : public NVLFeedPublishingEndpointsViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingPingServicesViewController(QWidget* parent = nullptr);
};

class NVLFeedPublishingWebSubViewController final : public NVLFeedPublishingEndpointsViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingWebSubViewController(QWidget* parent = nullptr);
};
