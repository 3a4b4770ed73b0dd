/*
 * Builds the settings panes for a channel's Podcast Index data: a form for the GUID, the lock and
 * its owner, and tables of funding links and text entries. The form binds its fields to key paths
 * under the feed and shows, as the GUID field's placeholder, an identifier derived from the
 * published address. The tables share a base class and a cell delegate that both read the model's
 * error message role: the delegate draws the button and reacts to clicks, the base class owns the
 * popover and tells the model when the feed's errors change. A change of feed reaches both kinds
 * of pane through feedDidChange, which drops the subscription to the former feed before making a
 * new one.
 */
#include "feedsettings/podcast/NVLPodcastIndexPanes.h"

#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettingscore/FeedObjectLists.h"
#include "feedsettingscore/NewPodcastFeedRules.h"
#include "feedsettingscore/ObjectListTableModel.h"
#include "model/NVLFeedValidation.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"
#include "widgets/NVLTableView.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

using nvl::feedsettings::ObjectListTableModel;

namespace {

// Sets just the action name and leaves the other binding options at their defaults.
FieldBinding::Options named(const QString& actionName)
{
    FieldBinding::Options options;
    options.actionName = actionName;
    return options;
}

// The error button of a cell: a square at the cell's trailing end.
QRect errorButtonRectInCell(const QRect& cell)
{
    // The side is the cell height less 6, but at least 8. A cell at 0,0 that is 100 wide and 24
    // high has its right edge at 99, so the side is 18 and the square starts at x 79, y 3.
    // Painting, hit testing and tooltips all use this function, which keeps the clickable area on
    // the drawn button.
    const int side = std::max(cell.height() - 6, 8);
    return {cell.right() - side - 2, cell.top() + (cell.height() - side) / 2, side, side};
}

// Draws a cell's error button where the cell's entry has a message for its column, and opens the
// pane's popover when the button is clicked.
class ErrorCellDelegate final : public QStyledItemDelegate {
public:
    // The pane is also the QObject parent, so it outlives the delegate and the stored pointer
    // stays valid.
    explicit ErrorCellDelegate(NVLPodcastIndexTableViewController* pane) : QStyledItemDelegate(pane), m_pane(pane) {}

    // The base class paints first and the icon goes on top, placed by the untouched cell
    // rectangle. Only the copy of the option is narrowed: with the button starting at x 79, the
    // text area ends at 77.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool hasError = !index.data(ObjectListTableModel::ErrorMessageRole).toString().isEmpty();
        QStyleOptionViewItem textOption = option;
        if (hasError) {
            // The text ends before the button.
            textOption.rect.setRight(errorButtonRectInCell(option.rect).left() - 2);
        }
        QStyledItemDelegate::paint(painter, textOption, index);
        if (hasError) {
            NVLIcons::itemErrorStatus().paint(painter, errorButtonRectInCell(option.rect));
        }
    }

    // Consumes left-button presses, releases and double clicks on a visible error button, so that
    // a double click there does not open the cell's editor. Only the release opens the popover. In
    // a cell without a message the same spot behaves like the rest of the cell.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QRect button = errorButtonRectInCell(option.rect);
            if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint()) &&
                !index.data(ObjectListTableModel::ErrorMessageRole).toString().isEmpty()) {
                if (event->type() == QEvent::MouseButtonRelease) {
                    const QWidget* viewport = option.widget ? option.widget : m_pane->tableView()->viewport();
                    m_pane->showErrorForIndex(index, QRect(viewport->mapToGlobal(button.topLeft()), button.size()));
                }
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // Over the button the tooltip is the error message; elsewhere, or without a message, the base
    // class decides what to show.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        const QString message = index.data(ObjectListTableModel::ErrorMessageRole).toString();
        if (event->type() == QEvent::ToolTip && !message.isEmpty() &&
            errorButtonRectInCell(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), message, view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    NVLPodcastIndexTableViewController* m_pane;
};

} // namespace

NVLFeedPodcastIndexAttributesViewController::NVLFeedPodcastIndexAttributesViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_guid(new QLineEdit(this)), m_locked(new QCheckBox(this)),
      m_owner(new QLineEdit(this))
{
    setObjectName(QStringLiteral("feedPodcastIndexAttributes"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    m_guid->setObjectName(QStringLiteral("guidField"));
    updateGuidFont();
    setLeadingAlignmentView(addFormRow(grid, tr("GUID:"), m_guid));
    bind(m_guid, QStringLiteral("podcastIndexAttributes.guid"), named(tr("Change Podcast GUID")));

    m_locked->setObjectName(QStringLiteral("lockedSwitch"));
    m_locked->setText(tr("Locked: other platforms may not import this podcast"));
    addFormRow(grid, tr("Lock:"), m_locked);
    bind(m_locked, QStringLiteral("podcastIndexAttributes.locked"), named(tr("Change Podcast Lock")));

    m_owner->setObjectName(QStringLiteral("lockedOwnerField"));
    m_owner->setPlaceholderText(tr("owner@example.com"));
    addFormRow(grid, tr("Owner:"), m_owner);
    bind(m_owner, QStringLiteral("podcastIndexAttributes.lockedOwner"), named(tr("Change Podcast Lock Owner")));

    // The GUID is the one field of this form whose errors get a controller here.
    addErrorViewController(NVLFeedSectionErrorViewController::errorControllerForKeyPath(
        QStringLiteral("podcastIndexAttributes.errors.guid")));
    setInitialFirstResponder(m_guid);
}

// Starts from the pane's font, not the field's, so that repeated calls do not build on an earlier
// result.
void NVLFeedPodcastIndexAttributesViewController::updateGuidFont()
{
    // The field's own font (the system font) when its digits are equally wide, else a fixed-pitch one.
    QFont base = font();
    base.setWeight(QFont::Normal);
    m_guid->setFont(NewPodcastFeedRules::fontWithEqualWidthDigits(base));
}

void NVLFeedPodcastIndexAttributesViewController::updateGuidPlaceholder()
{
    // Without a feed or publishing settings an empty address is passed on, so a placeholder from
    // an earlier feed does not stay behind.
    const NVLFeedPublishingSettings* publishing = feed() ? feed()->publishingSettings() : nullptr;
    const QString guid = NVLPodcastIndexChannelAttributes::guidForFeedURL(publishing ? publishing->feedURL() : QUrl());
    // This runs after every reported change in the context, most of which leave the GUID as it
    // was; the field is touched only when the text differs.
    if (m_guid->placeholderText() != guid) {
        m_guid->setPlaceholderText(guid);
    }
}

void NVLFeedPodcastIndexAttributesViewController::feedDidChange()
{
    // Without this the pane would go on reacting to the former feed's context, and connections
    // would pile up with each new feed. On the first call the connection is still empty and
    // disconnecting it does nothing.
    disconnect(m_changes);
    NVLFeed* current = feed();
    if (current && current->managedObjectContext()) {
        // The address is made of the server's web address, folder and file name: any change may move it.
        m_changes = connect(current->managedObjectContext(), &nvl::ManagedObjectContext::objectsDidChange, this,
                            [this] { updateGuidPlaceholder(); });
    }
    // Runs with or without a context, since the connection reports later changes only.
    updateGuidPlaceholder();
}

void NVLFeedPodcastIndexAttributesViewController::showEvent(QShowEvent* event)
{
    NVLFeedViewSectionDetailViewController::showEvent(event);
    // Computes the placeholder afresh each time the pane is shown, whether or not the context
    // reported a change.
    updateGuidPlaceholder();
}

void NVLFeedPodcastIndexAttributesViewController::changeEvent(QEvent* event)
{
    NVLFeedViewSectionDetailViewController::changeEvent(event);
    // The GUID field has a font set explicitly, so it has to be derived again when the pane's font
    // changes. Setting it on the child sends this pane no font change, so there is no loop.
    if (event->type() == QEvent::FontChange) {
        updateGuidFont();
    }
}

void NVLPodcastIndexTableViewController::setUpErrorCells()
{
    // A view does not take ownership of its delegate; the delegate is deleted with the pane, its
    // parent.
    tableView()->setItemDelegate(new ErrorCellDelegate(this));
}

void NVLPodcastIndexTableViewController::feedDidChange()
{
    NVLFeedObjectTableViewController::feedDidChange();
    // Cleared before the check below, so that no observation of the former feed remains when the
    // new one is null or has no context.
    m_errorsObservation = {};
    // An open popover would still show a message of the former feed. The member is tested directly
    // because errorPopoverController() would create a popover just to hide it.
    if (m_errorPopover) {
        m_errorPopover->hide();
    }
    NVLFeed* current = feed();
    if (current && current->managedObjectContext()) {
        // The entries are validated with their feed; its errors change with theirs.
        m_errorsObservation = current->managedObjectContext()->observe(current, NVLFeedValidationErrorsKey,
                                                                       [this] { model()->errorsDidChange(); });
    }
    // Refreshes the cells once for the new feed, and also when there is none to observe.
    model()->errorsDidChange();
}

NVLItemEditorErrorPopoverController* NVLPodcastIndexTableViewController::errorPopoverController()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
        m_errorPopover->setObjectName(QStringLiteral("errorPopover"));
    }
    return m_errorPopover;
}

// Uses the delegate's geometry on the cell's visual rectangle, so the result matches the button as
// drawn.
QRect NVLPodcastIndexTableViewController::errorButtonRect(const QModelIndex& index) const
{
    if (index.data(ObjectListTableModel::ErrorMessageRole).toString().isEmpty()) {
        return {};
    }
    return errorButtonRectInCell(tableView()->visualRect(index));
}

void NVLPodcastIndexTableViewController::showErrorForIndex(const QModelIndex& index, const QRect& buttonRect)
{
    // The message is read at the time of the call. An invalid index yields an empty one, so it
    // opens nothing, just like a cell without an error.
    const QString message = index.data(ObjectListTableModel::ErrorMessageRole).toString();
    if (message.isEmpty()) {
        return;
    }
    NVLItemEditorErrorPopoverController* popover = errorPopoverController();
    popover->setTitle(message);
    popover->showRelativeToRect(buttonRect);
}

NVLFeedPodcastIndexFundingViewController::NVLFeedPodcastIndexFundingViewController(QWidget* parent)
    : NVLPodcastIndexTableViewController(
          QStringLiteral("podcastIndexFunding"),
          {{QStringLiteral("name"), tr("Name"), tr("Change Funding Name"), QStringLiteral("name")},
           {QStringLiteral("url"), tr("URL"), tr("Change Funding URL"), QStringLiteral("url")}},
          tr("Add Funding"), tr("Remove Funding"), parent)
{
    setObjectName(QStringLiteral("feedPodcastIndexFunding"));
    tableView()->setAccessibleName(tr("Funding"));
    // The base class does not install the delegate by itself, so each table pane does so in its
    // constructor; without it the cells would have no error buttons.
    setUpErrorCells();
}

nvl::ManagedObject* NVLFeedPodcastIndexFundingViewController::insertNewObject()
{
    return FeedObjectLists::insertFunding(feed());
}

void NVLFeedPodcastIndexFundingViewController::removeObjects(const QList<nvl::ManagedObject*>& objects)
{
    FeedObjectLists::detachFunding(feed(), objects);
}

QString NVLFeedPodcastIndexFundingViewController::addActionName() const
{
    return tr("Add Funding");
}

// The count is ignored: one name serves for any number of removed links, unlike in the text entry
// pane.
QString NVLFeedPodcastIndexFundingViewController::removeActionName(qsizetype) const
{
    return tr("Remove Funding");
}

NVLFeedPodcastTextEntryViewController::NVLFeedPodcastTextEntryViewController(QWidget* parent)
    : NVLPodcastIndexTableViewController(
          QStringLiteral("podcastIndexTextEntries"),
          {{QStringLiteral("purpose"), tr("Purpose"), tr("Change Text Purpose")},
           {QStringLiteral("txt"), tr("Text"), tr("Change Text"), QStringLiteral("txt")}},
          tr("Add Text Entry"), tr("Remove Text Entry"), parent)
{
    setObjectName(QStringLiteral("feedPodcastTextEntries"));
    tableView()->setAccessibleName(tr("Text entries"));
    setUpErrorCells();
}

nvl::ManagedObject* NVLFeedPodcastTextEntryViewController::insertNewObject()
{
    return FeedObjectLists::insertTextEntry(feed());
}

// Hands the whole selection over in one call, together with the feed the entries belong to.
void NVLFeedPodcastTextEntryViewController::removeObjects(const QList<nvl::ManagedObject*>& objects)
{
    FeedObjectLists::detachTextEntries(feed(), objects);
}

QString NVLFeedPodcastTextEntryViewController::addActionName() const
{
    return tr("Add Text Entry");
}

QString NVLFeedPodcastTextEntryViewController::removeActionName(qsizetype count) const
{
    // The singular is for exactly one entry; a count of 3, for example, gives the plural.
    return count == 1 ? tr("Remove Text Entry") : tr("Remove Text Entries");
}
