#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// A dismissible information row under a pane. The dismiss button runs the handler, which records
// the dismissal in the model; the row's visibility follows that model state.
class NVLFeedSectionInfoViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLFeedSectionInfoViewController(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    void setHideViewHandler(std::function<void()> handler) { m_hideViewHandler = std::move(handler); }
    // The dismiss button's action.
    void hideInfo();

private:
    QLabel* m_titleField;
    std::function<void()> m_hideViewHandler;
};
