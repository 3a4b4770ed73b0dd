/*
 * Keeps a date picker and a check box in step with an item's publication date and its
 * automatic-date setting. A change made by the user is written to the item through
 * ItemFieldEditing, after which modelDidChange reloads both controls from the item. Changes made
 * elsewhere reach the same reload through the two observations. m_showing marks a reload in
 * progress, so that the picker's own change signal is not taken for an edit.
 */
#include "itemeditor/NVLItemPubDateViewController.h"

#include "itemeditorcore/ItemFieldEditing.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>

namespace {
const QString PubDateKey = QStringLiteral("pubDate");
const QString AutomaticKeyPath = QStringLiteral("settings.autoGeneratePubDate");
// The picker's floor, shown as no date.
const QDateTime NoDate(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
} // namespace

NVLItemPubDateViewController::NVLItemPubDateViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_datePicker(new QDateTimeEdit(this)),
      m_automatic(new QCheckBox(tr("Automatic"), this))
{
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setTimeSpec(Qt::LocalTime);
    m_datePicker->setMinimumDateTime(NoDate.toLocalTime());
    // Qt shows this text instead of the date while the picker stands at its minimum. It is a space
    // because an empty string turns the special text off.
    m_datePicker->setSpecialValueText(QStringLiteral(" "));
    m_datePicker->setAccessibleName(tr("Date"));
    m_automatic->setToolTip(tr("Set the date when the item is published"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_datePicker);
    layout->addWidget(m_automatic);
    layout->addStretch(1);

    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (!m_showing) {
            // The floor goes on as an invalid date, meaning none. Other dates are turned to UTC:
            // 14:00 in a UTC+2 zone becomes 12:00 UTC.
            setPubDate(date <= m_datePicker->minimumDateTime() ? QDateTime() : date.toUTC());
        }
    });
    // clicked, unlike toggled, is not emitted by setChecked, so a reload cannot come back here as
    // an edit.
    connect(m_automatic, &QCheckBox::clicked, this, &NVLItemPubDateViewController::autoButtonClicked);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_dateObservation = context->observe(item, PubDateKey, [this] { modelDidChange(); });
        m_automaticObservation = context->observe(item, AutomaticKeyPath, [this] { modelDidChange(); });
    }
    modelDidChange();
}

QWidget* NVLItemPubDateViewController::initialFirstResponder() const
{
    return m_datePicker;
}

void NVLItemPubDateViewController::modelDidChange()
{
    m_showing = true;
    m_pubDate = item()->pubDate();
    m_datePicker->setDateTime(m_pubDate.isValid() ? m_pubDate.toLocalTime() : m_datePicker->minimumDateTime());
    m_automatic->setChecked(item()->value(AutomaticKeyPath).toBool());
    m_showing = false;
}

void NVLItemPubDateViewController::setPubDate(const QDateTime& date)
{
    if (!date.isValid() || date != m_pubDate) {
        ItemFieldEditing::setValue(item(), PubDateKey, date.isValid() ? QVariant(date) : QVariant(), tr("Date"));
    }
    // Without a context there are no observations, so this call is what brings the controls up to
    // date.
    modelDidChange();
}

void NVLItemPubDateViewController::autoButtonClicked(bool automatic)
{
    ItemFieldEditing::setValue(item(), AutomaticKeyPath, automatic, tr("Automatic Date"));
    modelDidChange();
}

void NVLItemPubDateViewController::discardEditing()
{
    modelDidChange();
}
