/*
 * Lays out a group row as a two-column grid: the header at the left, the editor beside it in row
 * 0, and the error lines under the editor from row 1 down. Editor and lines become children of the
 * row when handed in, and are removed from the grid and deleted when replaced. Committing,
 * discarding and commands are passed to the current editor, and a row without one accepts them
 * quietly.
 */
#include "itemeditor/NVLItemEditorFieldGroupViewController.h"

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditor/NVLItemEditorFieldGroupErrorViewController.h"

#include <QGridLayout>
#include <QLabel>

NVLItemEditorFieldGroupViewController::NVLItemEditorFieldGroupViewController(NVLFeedItem* item, QWidget* parent)
    : QWidget(parent), m_item(item), m_header(new QLabel(this)), m_grid(new QGridLayout(this))
{
    const int gap = fontMetrics().averageCharWidth();
    m_grid->setContentsMargins(gap * 2, gap / 2, gap * 2, gap / 2);
    m_grid->setHorizontalSpacing(gap);
    m_grid->setVerticalSpacing(gap / 2);
    // Spare width goes to the editor's column.
    m_grid->setColumnStretch(1, 1);
    m_header->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_header->setContentsMargins(0, gap / 2, 0, 0);
    m_grid->addWidget(m_header, 0, 0);
    m_header->hide();
}

void NVLItemEditorFieldGroupViewController::setLabelWidth(int width)
{
    m_header->setFixedWidth(width);
}

void NVLItemEditorFieldGroupViewController::setTitle(const QString& title)
{
    m_title = title;
    m_header->setText(title);
    // A hidden header takes no room in the grid, so an untitled group's editor moves to the left.
    m_header->setVisible(!title.isEmpty());
    setAccessibleName(title);
}

void NVLItemEditorFieldGroupViewController::setDetailViewController(NVLItemEditorCustomFieldViewController* detail)
{
    if (m_detail) {
        m_grid->removeWidget(m_detail);
        // Deletion waits for the event loop, so the old editor is hidden at once to keep it from
        // showing beside its successor.
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = detail;
    if (detail) {
        detail->setParent(this);
        // Beside the header, above the error lines.
        m_grid->addWidget(detail, 0, 1);
        // Qt hides a widget when its parent changes, so it must be shown again.
        detail->show();
    }
}

void NVLItemEditorFieldGroupViewController::setErrorViewControllers(
    const QList<NVLItemEditorFieldGroupErrorViewController*>& lines)
{
    for (NVLItemEditorFieldGroupErrorViewController* line : std::as_const(m_errorLines)) {
        m_grid->removeWidget(line);
        line->deleteLater();
    }
    m_errorLines = lines;
    // Row 0 belongs to the header and editor; two lines take rows 1 and 2.
    int row = 1;
    for (NVLItemEditorFieldGroupErrorViewController* line : lines) {
        line->setParent(this);
        m_grid->addWidget(line, row++, 1);
    }
}

nvl::Result<void> NVLItemEditorFieldGroupViewController::commitEditing()
{
    // No editor means nothing is pending, which counts as success.
    return m_detail ? m_detail->commitEditing() : nvl::ok();
}

void NVLItemEditorFieldGroupViewController::discardEditing()
{
    if (m_detail) {
        m_detail->discardEditing();
    }
}

std::optional<bool> NVLItemEditorFieldGroupViewController::validateCommand(const CommandID& command) const
{
    return m_detail ? m_detail->validateCommand(command) : std::nullopt;
}

void NVLItemEditorFieldGroupViewController::performCommand(const CommandID& command)
{
    if (m_detail) {
        m_detail->performCommand(command);
    }
}
