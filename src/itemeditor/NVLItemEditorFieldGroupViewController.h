#pragma once

#include "platform/foundation/Error.h"
#include "widgets/CommandTarget.h"

#include <QList>
#include <QWidget>

class NVLFeedItem;
class NVLItemEditorCustomFieldViewController;
class NVLItemEditorFieldGroupErrorViewController;
class QLabel;
class QGridLayout;

// A row of the item form too large for a label and a field: a header with the group's title
// (none without one) above a full-width editor, then its error lines in order. Commands reach the
// editor through it.
class NVLItemEditorFieldGroupViewController final : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    explicit NVLItemEditorFieldGroupViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    NVLFeedItem* item() const { return m_item; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QLabel* headerView() const { return m_header; }
    // Replaces the editor under the header.
    void setDetailViewController(NVLItemEditorCustomFieldViewController* detail);
    NVLItemEditorCustomFieldViewController* detailViewController() const { return m_detail; }
    // Replaces the error lines at the bottom, in order.
    void setErrorViewControllers(const QList<NVLItemEditorFieldGroupErrorViewController*>& lines);
    const QList<NVLItemEditorFieldGroupErrorViewController*>& errorViewControllers() const { return m_errorLines; }
    // The header sits in the form's label column, the editor and the error lines beside it.
    void setLabelWidth(int width);

    nvl::Result<void> commitEditing();
    void discardEditing();
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

private:
    NVLFeedItem* m_item;
    QString m_title;
    QLabel* m_header;
    QGridLayout* m_grid;
    NVLItemEditorCustomFieldViewController* m_detail = nullptr;
    QList<NVLItemEditorFieldGroupErrorViewController*> m_errorLines;
};
