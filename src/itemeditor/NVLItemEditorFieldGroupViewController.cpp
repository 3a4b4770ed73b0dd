#include "itemeditor/NVLItemEditorFieldGroupViewController.h"

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditor/NVLItemEditorFieldGroupErrorViewController.h"

#include <QLabel>
#include <QVBoxLayout>

NVLItemEditorFieldGroupViewController::NVLItemEditorFieldGroupViewController(NVLFeedItem* item, QWidget* parent)
    : QWidget(parent), m_item(item), m_header(new QLabel(this)), m_column(new QVBoxLayout(this))
{
    const int gap = fontMetrics().averageCharWidth();
    m_column->setContentsMargins(gap * 2, gap, gap * 2, gap);
    m_column->setSpacing(gap / 2);
    m_column->addWidget(m_header);
    m_header->hide();
}

void NVLItemEditorFieldGroupViewController::setTitle(const QString& title)
{
    m_title = title;
    m_header->setText(title);
    m_header->setVisible(!title.isEmpty());
    setAccessibleName(title);
}

void NVLItemEditorFieldGroupViewController::setDetailViewController(NVLItemEditorCustomFieldViewController* detail)
{
    if (m_detail) {
        m_column->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = detail;
    if (detail) {
        detail->setParent(this);
        // Below the header, above the error lines.
        m_column->insertWidget(1, detail);
        detail->show();
    }
}

void NVLItemEditorFieldGroupViewController::setErrorViewControllers(
    const QList<NVLItemEditorFieldGroupErrorViewController*>& lines)
{
    for (NVLItemEditorFieldGroupErrorViewController* line : std::as_const(m_errorLines)) {
        m_column->removeWidget(line);
        line->deleteLater();
    }
    m_errorLines = lines;
    for (NVLItemEditorFieldGroupErrorViewController* line : lines) {
        line->setParent(this);
        m_column->addWidget(line);
    }
}

nvl::Result<void> NVLItemEditorFieldGroupViewController::commitEditing()
{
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
