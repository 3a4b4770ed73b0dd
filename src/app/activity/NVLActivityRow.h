#pragma once

#include <QWidget>

#include <memory>

class ActivityProgress;
class QLabel;
class QProgressBar;
class QToolButton;

// One running job in the activity window or the progress popover: its title, a bar and its
// description, and a button that cancels it. Progress reaches the row queued and it repaints at
// most once per frame.
class NVLActivityRow final : public QWidget {
    Q_OBJECT

public:
    NVLActivityRow(std::unique_ptr<ActivityProgress> progress, QWidget* parent = nullptr);
    ~NVLActivityRow() override;

    ActivityProgress* progress() const { return m_progress.get(); }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QProgressBar* bar() const { return m_bar; }
    // Reads the job's state now (also once after the row starts observing: the job may be done).
    void refresh();

private:
    void scheduleRefresh();

    std::unique_ptr<ActivityProgress> m_progress;
    QLabel* m_title;
    QProgressBar* m_bar;
    QLabel* m_description;
    QToolButton* m_cancel;
    bool m_refreshScheduled = false;
};
