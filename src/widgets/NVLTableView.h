#pragma once

#include <QTableView>

#include <functional>

// A table view whose owner may swallow keys before the view handles them. The cell being typed
// into keeps what was typed: a change notice that covers it (a save, another column's edit, a
// validation) repaints it but never writes the model's value into the open editor.
class NVLTableView final : public QTableView {
    Q_OBJECT

public:
    using KeyFilter = std::function<bool(NVLTableView* view, QKeyEvent* event)>;

    explicit NVLTableView(QWidget* parent = nullptr);
    // Answers false for a key the view must not handle; without a filter every key is handled.
    void setShouldHandleKeyEvent(KeyFilter filter) { m_shouldHandleKeyEvent = std::move(filter); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    KeyFilter m_shouldHandleKeyEvent;
};
