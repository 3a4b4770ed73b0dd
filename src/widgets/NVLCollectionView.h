#pragma once

#include <QListView>

#include <functional>

// A grid of items whose owner may swallow keys and hears of clicks; an arrow key with nothing
// selected selects the first item (and says so, as a selection by the user would).
class NVLCollectionView final : public QListView {
    Q_OBJECT

public:
    using KeyFilter = std::function<bool(NVLCollectionView* view, QKeyEvent* event)>;
    using ClickHandler = std::function<void(NVLCollectionView* view, QMouseEvent* event)>;

    explicit NVLCollectionView(QWidget* parent = nullptr);

    // Answers false for a key the view must not handle; without a filter every key is handled.
    void setShouldHandleKeyEvent(KeyFilter filter) { m_shouldHandleKeyEvent = std::move(filter); }
    void setClickHandler(ClickHandler handler) { m_clicked = std::move(handler); }
    void setDoubleClickHandler(ClickHandler handler) { m_doubleClicked = std::move(handler); }

Q_SIGNALS:
    // The user changed the selection (also by the arrow key into an empty selection).
    void didSelectItems();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    KeyFilter m_shouldHandleKeyEvent;
    ClickHandler m_clicked;
    ClickHandler m_doubleClicked;
    int m_clickCount = 0;
};
