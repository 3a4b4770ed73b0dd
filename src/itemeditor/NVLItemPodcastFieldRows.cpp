/*
 * Builds three rows of podcast fields. The advisory and episode type rows leave reading and
 * writing to FieldBinding objects on the model's key paths. The duration row does its own work,
 * since three fields share one stored number: the model's duration is split into m_parts for
 * display, and an edited part is put back, joined with the other two and written as a whole. After
 * an edit the fields are filled from the model again, so they show what was stored and not what
 * was typed.
 */
#include "itemeditor/NVLItemPodcastFieldRows.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/FieldBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <limits>

using namespace ItemValueRowSupport;

namespace {

// A number field that writes when its editing ends (arrows write at once), not on every keystroke.
QSpinBox* numberField(QWidget* parent, const QString& accessibleName)
{
    auto* field = new QSpinBox(parent);
    // Negative numbers cannot be entered, and the top is the largest value that a spin box can
    // hold.
    field->setRange(0, std::numeric_limits<int>::max());
    field->setKeyboardTracking(false);
    field->setAccessibleName(accessibleName);
    // Twice the width of five digits: at 8 pixels a digit that is 40 times 2, or 80, which leaves
    // room for the arrows.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) * 2);
    return field;
}

} // namespace

NVLItemPodcastAdvisoryViewController::NVLItemPodcastAdvisoryViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_advisoryPopUp(new QComboBox(this)),
      m_blockCheckBox(new QCheckBox(tr("Block episode"), this))
{
    setObjectName(QStringLiteral("ItemPodcastAdvisoryView"));
    m_advisoryPopUp->setAccessibleName(tr("Episode Advisory"));
    // The choices are in place before the pop-up is bound below, so the binding starts with a
    // filled list.
    fillPopUp(m_advisoryPopUp, ItemFieldChoices::advisoryChoices());
    QHBoxLayout* layout = rowLayout(this);
    layout->addWidget(m_advisoryPopUp);
    layout->addWidget(m_blockCheckBox);
    layout->addStretch(1);
    new FieldBinding(m_advisoryPopUp, item, QStringLiteral("podcastAttributes.advisory"),
                     named(tr("Episode Advisory")));
    new FieldBinding(m_blockCheckBox, item, QStringLiteral("podcastAttributes.block"), named(tr("Block Episode")));
}

QWidget* NVLItemPodcastAdvisoryViewController::initialFirstResponder() const
{
    return m_advisoryPopUp;
}

NVLItemPodcastEpisodeTypeViewController::NVLItemPodcastEpisodeTypeViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_typePopUp(new QComboBox(this)),
      m_season(numberField(this, tr("Season"))), m_episode(numberField(this, tr("Episode")))
{
    setObjectName(QStringLiteral("ItemPodcastEpisodeTypeView"));
    m_typePopUp->setAccessibleName(tr("Episode Type"));
    fillPopUp(m_typePopUp, ItemFieldChoices::episodeTypeChoices());
    QHBoxLayout* layout = rowLayout(this);
    layout->addWidget(m_typePopUp);
    auto* seasonLabel = new QLabel(tr("Season:"), this);
    seasonLabel->setBuddy(m_season);
    layout->addWidget(seasonLabel);
    layout->addWidget(m_season);
    auto* episodeLabel = new QLabel(tr("Episode:"), this);
    episodeLabel->setBuddy(m_episode);
    layout->addWidget(episodeLabel);
    layout->addWidget(m_episode);
    layout->addStretch(1);
    // Each of the three values has its own binding and label, so a change to the season does not
    // touch the episode number or the type.
    new FieldBinding(m_typePopUp, item, QStringLiteral("podcastAttributes.episodeType"), named(tr("Episode Type")));
    new FieldBinding(m_season, item, QStringLiteral("podcastAttributes.season"), named(tr("Season")));
    new FieldBinding(m_episode, item, QStringLiteral("podcastAttributes.episode"), named(tr("Episode")));
}

QWidget* NVLItemPodcastEpisodeTypeViewController::initialFirstResponder() const
{
    return m_typePopUp;
}

NVLItemPodcastDurationViewController::NVLItemPodcastDurationViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_hoursField(new QLineEdit(this)),
      m_minutesField(new QLineEdit(this)), m_secondsField(new QLineEdit(this))
{
    setObjectName(QStringLiteral("ItemPodcastDurationView"));
    QHBoxLayout* layout = rowLayout(this);
    // Up to nine digits, or none. The empty match matters: QLineEdit holds back editingFinished
    // while its validator finds the text unacceptable, so a cleared field could not end its edit
    // otherwise. Even 999999999 hours, about 3.6 trillion seconds, fits in a qint64.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), this);
    const struct {
        QLineEdit* field;
        QString name;
        QString unit;
        int width;
    } parts[] = {{m_hoursField, tr("Hours"), tr("h"), 4},
                 {m_minutesField, tr("Minutes"), tr("min"), 3},
                 {m_secondsField, tr("Seconds"), tr("s"), 3}};
    for (const auto& part : parts) {
        part.field->setValidator(digits);
        part.field->setAccessibleName(part.name);
        part.field->setAlignment(Qt::AlignRight);
        // Room for the given number of digits plus one font height for the frame: with 8 pixel
        // digits and a height of 16, the hours field gets 4 times 8 plus 16, or 48.
        part.field->setFixedWidth(part.field->fontMetrics().horizontalAdvance(QString(part.width, QLatin1Char('0'))) +
                                  part.field->fontMetrics().height());
        layout->addWidget(part.field);
        auto* unit = new QLabel(part.unit, this);
        unit->setBuddy(part.field);
        layout->addWidget(unit);
        // The lambda needs its own copy of the pointer, because parts is gone once the constructor
        // returns.
        QLineEdit* field = part.field;
        // Sent when Return is pressed or the focus leaves, not by setText, so refilling the fields
        // does not start another edit.
        connect(field, &QLineEdit::editingFinished, this, [this, field] { fieldDidEndEditing(field); });
    }
    layout->addStretch(1);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_observation =
            context->observe(item, QStringLiteral("podcastAttributes.duration"), [this] { updateViewValues(); });
    }
    updateViewValues();
}

QWidget* NVLItemPodcastDurationViewController::initialFirstResponder() const
{
    return m_hoursField;
}

void NVLItemPodcastDurationViewController::updateViewValues()
{
    const NVLPodcastItemAttributes* attributes = item()->podcastAttributes();
    // m_parts always holds the split of the model's last read duration between edits; without
    // podcast attributes that is the split of 0.
    m_parts = ItemFieldChoices::splitDuration(attributes ? attributes->duration() : 0);
    m_hoursField->setText(ItemFieldChoices::durationPartText(m_parts.hours, false));
    m_minutesField->setText(ItemFieldChoices::durationPartText(m_parts.minutes, true));
    m_secondsField->setText(ItemFieldChoices::durationPartText(m_parts.seconds, true));
    for (QLineEdit* field : {m_hoursField, m_minutesField, m_secondsField}) {
        // commitEditing goes by this flag, so text filled in from the model must not count as a
        // pending edit.
        field->setModified(false);
    }
}

void NVLItemPodcastDurationViewController::updateModelValues()
{
    // All three parts are written as one duration, so an edit to one field can change the others
    // when the stored value is split again.
    ItemValueWrites::setEpisodeDuration(item(), ItemFieldChoices::joinDuration(m_parts));
    // The stored value, normalised; also when the model kept the duration it had.
    updateViewValues();
}

void NVLItemPodcastDurationViewController::setHours(qint64 hours)
{
    // An unchanged part causes no write, so just passing through a field leaves the model alone.
    // The minutes and seconds setters work the same way.
    if (hours != m_parts.hours) {
        m_parts.hours = hours;
        updateModelValues();
    }
}

void NVLItemPodcastDurationViewController::setMinutes(qint64 minutes)
{
    if (minutes != m_parts.minutes) {
        m_parts.minutes = minutes;
        updateModelValues();
    }
}

void NVLItemPodcastDurationViewController::setSeconds(qint64 seconds)
{
    if (seconds != m_parts.seconds) {
        m_parts.seconds = seconds;
        updateModelValues();
    }
}

void NVLItemPodcastDurationViewController::fieldDidEndEditing(QLineEdit* field)
{
    const std::optional<qint64> value = ItemFieldChoices::durationPartFromText(field->text());
    // Text that gives no number is dropped, and all three fields return to the stored duration.
    if (!value) {
        updateViewValues();
        return;
    }
    if (field == m_hoursField) {
        setHours(*value);
    } else if (field == m_minutesField) {
        setMinutes(*value);
    } else {
        setSeconds(*value);
    }
    // An unchanged part shows as stored again (a cleared field reads 0 or 00).
    updateViewValues();
}

nvl::Result<void> NVLItemPodcastDurationViewController::commitEditing()
{
    for (QLineEdit* field : {m_hoursField, m_minutesField, m_secondsField}) {
        // Catches an edit still in progress, as when saving starts with the cursor in the field
        // and editingFinished has not been sent. Text that cannot be read is put back and not
        // reported, so the result is ok on every path.
        if (field->isModified()) {
            fieldDidEndEditing(field);
        }
    }
    return nvl::ok();
}
