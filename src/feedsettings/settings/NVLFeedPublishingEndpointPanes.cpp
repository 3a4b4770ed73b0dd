/*
 * Provides an editable table of publishing addresses with add and remove buttons, shared by two
 * thin subclasses for ping services and WebSub hubs. The rows live in an EndpointTableModel fed
 * with the feed's publishing settings; additions and removals go to the model together with a
 * title for the change. The model's signals then drive the table's height, the remove button and
 * the error line. The kind given to the constructor selects presets, titles and column width.
 * Without a feed, adding and removing are disabled.
 */
#include "feedsettings/settings/NVLFeedPublishingEndpointPanes.h"

#include "model/feed/NVLFeed.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLTableView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using nvl::feedsettings::EndpointKind;

NVLFeedPublishingEndpointsViewController::NVLFeedPublishingEndpointsViewController(EndpointTableModel::Kind kind,
                                                                                   QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_model(new EndpointTableModel(kind, this)),
      m_tableView(new NVLTableView(this)), m_addControl(new QToolButton(this)), m_removeControl(new QToolButton(this)),
      m_presetsMenu(new QMenu(this)), m_errorLabel(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    // No scroll bars are needed vertically, since updateTableViewHeight() makes the table as tall
    // as its rows.
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (kind == EndpointTableModel::Kind::PingServices) {
        // The starting width scales with the font: a height of 16 gives 352 pixels. The last
        // column takes what remains.
        m_tableView->horizontalHeader()->resizeSection(EndpointTableModel::AddressColumn, fontMetrics().height() * 22);
    }
    layout->addWidget(m_tableView);

    // The table's own key handling comes second: Delete and Forward Delete remove the selection.
    m_tableView->setShouldHandleKeyEvent([this](NVLTableView*, QKeyEvent* event) {
        const bool remove = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        // With nothing to remove, the key goes on to the table like any other; returning false
        // keeps the table from handling it as well.
        if (remove && canRemove()) {
            removeSelectedEndpoints();
            return false;
        }
        return true;
    });

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    m_addControl->setObjectName(QStringLiteral("addControl"));
    m_addControl->setIcon(NVLIcons::icon(QStringLiteral("list-add")));
    m_addControl->setText(QStringLiteral("+"));
    m_removeControl->setObjectName(QStringLiteral("removeControl"));
    m_removeControl->setIcon(NVLIcons::icon(QStringLiteral("list-remove")));
    m_removeControl->setText(QStringLiteral("−"));
    controls->addWidget(m_addControl);
    controls->addWidget(m_removeControl);
    controls->addStretch(1);
    layout->addLayout(controls);
    connect(m_addControl, &QToolButton::clicked, this, &NVLFeedPublishingEndpointsViewController::addEndpoint);
    connect(m_removeControl, &QToolButton::clicked, this,
            &NVLFeedPublishingEndpointsViewController::removeSelectedEndpoints);

    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_errorLabel->setPalette(errorPalette);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    // A refused edit leaves its message standing until a later edit is accepted or the feed
    // changes.
    connect(m_model, &EndpointTableModel::editRefused, this, [this](const QString& message) {
        m_errorLabel->setText(message);
        m_errorLabel->show();
    });
    connect(m_model, &EndpointTableModel::editAccepted, m_errorLabel, &QWidget::hide);

    // These two signals have the same signature and can share a loop; modelReset has another and
    // is connected on its own.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(m_model, signal, this, &NVLFeedPublishingEndpointsViewController::updateTableViewHeight);
    }
    connect(m_model, &QAbstractItemModel::modelReset, this,
            &NVLFeedPublishingEndpointsViewController::updateTableViewHeight);
    // This has to come after setModel(), which gives the view a new selection model; a connection
    // made earlier would listen to the old one.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLFeedPublishingEndpointsViewController::updateRemoveControl);
    // The button is computed again once the rows are really gone, not only when the selection
    // reports a change.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            &NVLFeedPublishingEndpointsViewController::updateRemoveControl);
    setupAddControlMenu();
    updateTableViewHeight();
    updateRemoveControl();
    setInitialFirstResponder(m_tableView);
}

void NVLFeedPublishingEndpointsViewController::feedDidChange()
{
    // The model is switched first, because the height and the remove button below are worked out
    // from its rows and the selection.
    m_model->setSettings(feed() ? feed()->publishingSettings() : nullptr);
    // The message belonged to an edit in the feed shown before.
    m_errorLabel->hide();
    m_addControl->setEnabled(feed() != nullptr);
    updateTableViewHeight();
    updateRemoveControl();
}

// Meant to run once, from the constructor: a second call would append the presets to the menu
// again.
void NVLFeedPublishingEndpointsViewController::setupAddControlMenu()
{
    m_presets = nvl::feedsettings::endpointPresets(m_model->kind() == EndpointTableModel::Kind::PingServices
                                                       ? EndpointKind::PingService
                                                       : EndpointKind::WebSubHub);
    for (int index = 0; index < int(m_presets.size()); ++index) {
        QAction* action = m_presetsMenu->addAction(m_presets.at(index).name);
        action->setToolTip(m_presets.at(index).urlString);
        // The action remembers its position in m_presets, and validatePresetsMenu() pairs actions
        // and presets by position too. Another action put in front of them would break both.
        connect(action, &QAction::triggered, this, [this, index] { chooseExistingEndpoint(index); });
    }
    // The enabled state is computed each time the menu opens.
    connect(m_presetsMenu, &QMenu::aboutToShow, this, &NVLFeedPublishingEndpointsViewController::validatePresetsMenu);
    m_addControl->setMenu(m_presetsMenu);
    m_addControl->setPopupMode(QToolButton::MenuButtonPopup);
}

void NVLFeedPublishingEndpointsViewController::validatePresetsMenu()
{
    // Read afresh at each opening, as rows may have been added, edited or removed since the last
    // one.
    const QList<QUrl> listed = m_model->addresses();
    const QList<QAction*> actions = m_presetsMenu->actions();
    for (int index = 0; index < int(actions.size()) && index < int(m_presets.size()); ++index) {
        actions.at(index)->setEnabled(feed() && nvl::feedsettings::isPresetAvailable(m_presets.at(index), listed));
    }
}

bool NVLFeedPublishingEndpointsViewController::canRemove() const
{
    return feed() && m_tableView->selectionModel()->hasSelection();
}

void NVLFeedPublishingEndpointsViewController::updateRemoveControl()
{
    m_removeControl->setEnabled(canRemove());
}

void NVLFeedPublishingEndpointsViewController::selectRow(int row)
{
    // A negative row means there is none to select; the selection then stays as it was.
    if (row < 0) {
        return;
    }
    // Qt keeps selection and current index apart: removal works on the selection, the keyboard
    // starts from the current index, so both are set.
    m_tableView->selectionModel()->select(m_model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->setCurrentIndex(m_model->index(row, 0));
}

void NVLFeedPublishingEndpointsViewController::addEndpoint()
{
    if (!feed()) {
        return;
    }
    const bool ping = m_model->kind() == EndpointTableModel::Kind::PingServices;
    // The row is added empty, to be filled in by the editor opened below. Its insertion signal has
    // already adjusted the table's height by then.
    const int row = m_model->appendEndpoint({}, {}, ping ? tr("Add Ping Service") : tr("Add Hub"));
    selectRow(row);
    // The click came from the button, so the focus moves to the table before the editor opens.
    m_tableView->setFocus(Qt::OtherFocusReason);
    m_tableView->edit(m_model->index(row, 0));
}

void NVLFeedPublishingEndpointsViewController::chooseExistingEndpoint(int presetIndex)
{
    // The method takes a plain index, so the range is checked here before m_presets is read.
    if (!feed() || presetIndex < 0 || presetIndex >= m_presets.size()) {
        return;
    }
    const nvl::feedsettings::EndpointPreset& preset = m_presets.at(presetIndex);
    const bool ping = m_model->kind() == EndpointTableModel::Kind::PingServices;
    // Strict parsing rejects a malformed address instead of correcting it; the row then gets an
    // empty one.
    const QUrl url(preset.urlString, QUrl::StrictMode);
    // Only ping services take over the preset's method; a hub gets an empty string.
    const int row = m_model->appendEndpoint(url.isValid() ? url : QUrl(), ping ? preset.method : QString(),
                                            ping ? tr("Add Ping Service") : tr("Add Hub"));
    // Unlike addEndpoint(), no editor is opened, since the preset supplies the content.
    selectRow(row);
}

void NVLFeedPublishingEndpointsViewController::removeSelectedEndpoints()
{
    // The rows are collected and handed over in one call. Removing them one at a time would shift
    // the rest: once row 1 is gone, the former row 3 is row 2.
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    const bool ping = m_model->kind() == EndpointTableModel::Kind::PingServices;
    m_model->removeRows(rows, ping ? tr("Remove Ping Services") : tr("Remove Hubs"));
    updateRemoveControl();
}

// Adds up the header, 2 pixels and every row. With a header of 24 and two rows of 30 that makes
// 86; an empty table with a grid and a default row of 30 gets 24 + 2 + 30 + 1 = 57.
void NVLFeedPublishingEndpointsViewController::updateTableViewHeight()
{
    QHeaderView* header = m_tableView->horizontalHeader();
    // A hidden header takes no space and must not be counted.
    int height = (header && !header->isHidden() ? header->sizeHint().height() : 0) + 2;
    const int rows = m_model->rowCount();
    if (rows > 0) {
        for (int row = 0; row < rows; ++row) {
            height += m_tableView->rowHeight(row);
        }
    } else {
        // An empty table keeps room for one row.
        height += m_tableView->verticalHeader()->defaultSectionSize() + (m_tableView->showGrid() ? 1 : 0);
    }
    m_tableView->setFixedHeight(height);
}

// Adds only the object name and the texts for assistive tools; all behaviour follows from the kind
// passed to the base.
NVLFeedPublishingPingServicesViewController::NVLFeedPublishingPingServicesViewController(QWidget* parent)
    : NVLFeedPublishingEndpointsViewController(EndpointTableModel::Kind::PingServices, parent)
{
    setObjectName(QStringLiteral("pingServices"));
    tableView()->setAccessibleName(tr("Ping services"));
    addControl()->setAccessibleName(tr("Add a ping service"));
    removeControl()->setAccessibleName(tr("Remove the selected ping services"));
}

// The same base with the other kind: the address column gets no starting width here, and rows
// added from presets carry no method.
NVLFeedPublishingWebSubViewController::NVLFeedPublishingWebSubViewController(QWidget* parent)
    : NVLFeedPublishingEndpointsViewController(EndpointTableModel::Kind::WebSubHubs, parent)
{
    setObjectName(QStringLiteral("webSubHubs"));
    tableView()->setAccessibleName(tr("WebSub hubs"));
    addControl()->setAccessibleName(tr("Add a WebSub hub"));
    removeControl()->setAccessibleName(tr("Remove the selected hubs"));
}
