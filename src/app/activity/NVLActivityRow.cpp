/*
 * Draws the state of one job that the row owns through its ActivityProgress. The changed signal
 * goes queued to scheduleRefresh(), which starts a short timer, and the timer's end calls
 * refresh(), where title, bar, description and button are read afresh from the job. No progress
 * values travel with the signal, so dropping a report loses nothing.
 */
#include "app/activity/NVLActivityRow.h"

#include "appcore/ActivityAdapters.h"
#include "widgets/NVLIcons.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace {
// About one frame: progress reports in between are drawn together.
constexpr int FrameMilliseconds = 16;
} // namespace

NVLActivityRow::NVLActivityRow(std::unique_ptr<ActivityProgress> progress, QWidget* parent)
    : QWidget(parent), m_progress(std::move(progress)), m_title(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_description(new QLabel(this)), m_cancel(new QToolButton(this))
{
    setObjectName(QStringLiteral("activityRow"));
    auto* layout = new QGridLayout(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setTextFormat(Qt::PlainText);
    m_description->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("activityTitle"));
    m_description->setObjectName(QStringLiteral("activityDescription"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 1000);
    m_cancel->setObjectName(QStringLiteral("cancelActivityButton"));
    m_cancel->setIcon(NVLIcons::icon(QStringLiteral("process-stop")));
    m_cancel->setToolTip(tr("Cancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAutoRaise(true);
    layout->addWidget(m_title, 0, 0);
    layout->addWidget(m_bar, 1, 0);
    layout->addWidget(m_cancel, 1, 1);
    layout->addWidget(m_description, 2, 0);
    connect(m_cancel, &QToolButton::clicked, this, [this] {
        m_progress->cancel();
        // Shows the outcome of the cancel at once instead of waiting for a changed signal.
        refresh();
    });
    connect(m_progress.get(), &ActivityProgress::changed, this, &NVLActivityRow::scheduleRefresh, Qt::QueuedConnection);
    refresh();
}

NVLActivityRow::~NVLActivityRow() = default;

void NVLActivityRow::scheduleRefresh()
{
    // The exchange sets the flag and returns its old value: ten reports within 16 ms start one
    // timer, and its refresh reads the latest state.
    if (std::exchange(m_refreshScheduled, true)) {
        return;
    }
    QTimer::singleShot(FrameMilliseconds, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void NVLActivityRow::refresh()
{
    m_title->setText(m_progress->title());
    const double fraction = m_progress->fraction();
    // A negative fraction means the amount is unknown, and the range 0 to 0 makes QProgressBar
    // show its busy state. The other branch must set the range again before the value: 0.25
    // becomes 250 of 1000.
    if (fraction < 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(fraction * 1000));
    }
    m_description->setText(m_progress->description());
    m_cancel->setEnabled(!m_progress->isFinished());
}
