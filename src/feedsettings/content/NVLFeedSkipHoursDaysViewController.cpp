/*
 * Shows two stored strings of the channel, its skip days and skip hours, as checkable buttons and
 * writes a string back when a button is clicked. The buttons keep no state of their own that
 * counts: updateButtons reads both strings again and sets every button from them. It runs after
 * each click, on each showing and whenever either bound value changes. A click passes the current
 * string, the button's index and its new state to a helper, and the string that comes back
 * replaces the stored one.
 */
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"

#include "feedsettingscore/SkipHoursDays.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "text/LocaleNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Two rows of this length make the 24 hour buttons: indexes 0 to 11 and 12 to 23.
constexpr int HoursPerRow = 12;

QToolButton* makeToggle(QWidget* parent, int width)
{
    auto* button = new QToolButton(parent);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setMinimumWidth(width);
    // StrongFocus takes the focus on a click as well as by Tab; a tool button's default is Tab
    // only.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Lays out the buttons from index from up to from + count - 1, so the list must already hold them
// all. The layout moves them from their first parent into the strip, and the stretch at the end
// keeps them together on the left.
QWidget* row(QWidget* parent, const QList<QToolButton*>& buttons, int from, int count)
{
    auto* strip = new QWidget(parent);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int index = from; index < from + count; ++index) {
        layout->addWidget(buttons.at(index));
    }
    layout->addStretch(1);
    return strip;
}

} // namespace

NVLFeedSkipHoursDaysViewController::NVLFeedSkipHoursDaysViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent)
{
    setObjectName(QStringLiteral("feedSkipHoursDays"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);
    // Room for two digits plus one font height, the same for days and hours so that the columns
    // line up.
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("00")) + fontMetrics().height();
    // A chosen day or hour stands out in the desktop's selection colour.
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 3px; padding: 3px;"
                                 " background: palette(button); }"
                                 " QToolButton:checked { background: palette(highlight);"
                                 " color: palette(highlighted-text); border-color: palette(highlight); }"
                                 " QToolButton:focus { border-color: palette(highlight); }"));

    for (int day = 0; day < 7; ++day) {
        QToolButton* button = makeToggle(this, width);
        button->setObjectName(QStringLiteral("skipDay%1").arg(day));
        // clicked, unlike toggled, is not emitted by setChecked, so updateButtons can set the
        // states without writing them back to the feed.
        connect(button, &QToolButton::clicked, this, [this, day](bool on) { toggleDayValue(day, on); });
        m_days.append(button);
    }
    for (int hour = 0; hour < 2 * HoursPerRow; ++hour) {
        QToolButton* button = makeToggle(this, width);
        button->setObjectName(QStringLiteral("skipHour%1").arg(hour));
        button->setText(QString::number(hour));
        // Pads the hour to two digits, so hour 7 reads 07:00.
        button->setToolTip(tr("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        button->setAccessibleName(tr("Skip hour %1:00").arg(hour, 2, 10, QLatin1Char('0')));
        connect(button, &QToolButton::clicked, this, [this, hour](bool on) { toggleHourValue(hour, on); });
        m_hours.append(button);
    }
    QWidget* days = row(this, m_days, 0, 7);
    setLeadingAlignmentView(addFormRow(grid, tr("Skip days:"), days));
    addFormRow(grid, tr("Skip hours:"), row(this, m_hours, 0, HoursPerRow));
    // rowCount() is the first free grid row, which puts the second twelve hours right under the
    // first, in the field column and without a label.
    grid->addWidget(row(this, m_hours, HoursPerRow, HoursPerRow), grid->rowCount(), 1);

    // The toggles follow both stored lists.
    const auto update = [this](QWidget*, const QVariant&) { updateButtons(); };
    // The value passed in is ignored because updateButtons reads both lists itself.
    bindState(this, QStringLiteral("channel.skipDays"), update);
    bindState(this, QStringLiteral("channel.skipHours"), update);
    setInitialFirstResponder(m_days.first());
    // The day buttons have no titles until this call.
    updateButtons();
}

// Reads the stored string afresh on each call. Without a feed or a channel it is empty.
QString NVLFeedSkipHoursDaysViewController::channelValue(const QString& key) const
{
    const NVLFeedChannelAttributes* channel = feed() ? feed()->channel() : nullptr;
    return channel ? channel->value(key).toString() : QString();
}

void NVLFeedSkipHoursDaysViewController::updateButtons()
{
    // Titles in the user's language; the stored names stay English.
    const QStringList narrow = nvl::text::weekdaySymbols(true);
    const QStringList full = nvl::text::weekdaySymbols(false);
    const QString skipDays = channelValue(QStringLiteral("skipDays"));
    for (int day = 0; day < m_days.size(); ++day) {
        QToolButton* button = m_days.at(day);
        // If the locale list is too short, the stored name stands in, and its first letter is the
        // title when the narrow list is short as well.
        const QString name = full.value(day, nvl::feedsettings::skipDayNames().at(day));
        button->setText(narrow.value(day, name.left(1)));
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setChecked(nvl::feedsettings::skipDayIsOn(skipDays, day));
    }
    const QString skipHours = channelValue(QStringLiteral("skipHours"));
    for (int hour = 0; hour < m_hours.size(); ++hour) {
        m_hours.at(hour)->setChecked(nvl::feedsettings::skipHourIsOn(skipHours, hour));
    }
}

// Fetches the weekday names again, so a pane shown after a locale change has fresh titles.
void NVLFeedSkipHoursDaysViewController::showEvent(QShowEvent* event)
{
    NVLFeedViewSectionDetailViewController::showEvent(event);
    updateButtons();
}

void NVLFeedSkipHoursDaysViewController::toggleDayValue(int day, bool on)
{
    if (!feed()) {
        // The click has already flipped the button, so without a feed to write to it is set back.
        updateButtons();
        return;
    }
    setValueAtKeyPath(QStringLiteral("channel.skipDays"),
                      nvl::feedsettings::toggledSkipDays(channelValue(QStringLiteral("skipDays")), day, on),
                      tr("Change Skip Days"));
    // Reads the list back, so the buttons show what the feed now holds rather than what was
    // clicked.
    updateButtons();
}

void NVLFeedSkipHoursDaysViewController::toggleHourValue(int hour, bool on)
{
    if (!feed()) {
        updateButtons();
        return;
    }
    setValueAtKeyPath(QStringLiteral("channel.skipHours"),
                      nvl::feedsettings::toggledSkipHours(channelValue(QStringLiteral("skipHours")), hour, on),
                      tr("Change Skip Hours"));
    // As for the days, the stored list decides the final state of the buttons.
    updateButtons();
}
