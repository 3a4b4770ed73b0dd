#pragma once

#include <QTableView>

#include <functional>

// A table view whose owner may swallow keys before the view handles them.
class NVLTableView final : public QTableView {
    Q_OBJECT

public:
    using KeyFilter = std::function<bool(NVLTableView* view, QKeyEvent* event)>;

    explicit NVLTableView(QWidget* parent = nullptr);
    // Answers false for a key the view must not handle; without a filter every key is handled.
    void setShouldHandleKeyEvent(KeyFilter filter) { m_shouldHandleKeyEvent = std::move(filter); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyFilter m_shouldHandleKeyEvent;
};
