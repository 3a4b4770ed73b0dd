#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

class QToolButton;

// The channel's skip days and hours as toggles: a row of seven days (titled with the user's
// locale's narrow weekday names, Sunday first) and two rows of twelve hours. The toggles mirror
// the two stored lists; each toggle rewrites its list as one undo step.
class NVLFeedSkipHoursDaysViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedSkipHoursDaysViewController(QWidget* parent = nullptr);

    const QList<QToolButton*>& dayButtons() const { return m_days; }
    // The hours 0 to 23.
    const QList<QToolButton*>& hourButtons() const { return m_hours; }

    void updateButtons();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void toggleDayValue(int day, bool on);
    void toggleHourValue(int hour, bool on);
    QString channelValue(const QString& key) const;

    QList<QToolButton*> m_days;
    QList<QToolButton*> m_hours;
};
