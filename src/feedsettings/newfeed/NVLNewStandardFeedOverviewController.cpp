/*
 * Binds three text fields to the channel of the feed being made, in both directions. Setting a
 * feed fills the fields and starts watching the channel's validation errors; from then on each
 * edit by the user is written straight to the channel. Nothing is validated here: the error
 * buttons only mirror the messages found on the channel, and clicking one shows its message in an
 * alert. Without a feed or a channel the fields are empty, the buttons hidden and edits dropped.
 */
#include "feedsettings/newfeed/NVLNewStandardFeedOverviewController.h"

#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/newfeed/NVLNewFeedEditorViewController.h"
#include "model/NVLFeedValidation.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace {

// Each key serves as the property written on the channel, as the key of its message in the
// channel's errors and as the start of the button's object name: "title" gives "titleErrorButton".
const QString TitleKey = QStringLiteral("title");
const QString LinkKey = QStringLiteral("link");
const QString DescriptionKey = QStringLiteral("descriptionText");

// The row has no parent yet; adding it to the form gives it one. The stretch of 1 lets the field
// take the spare width while the button keeps its own.
QWidget* withButton(QWidget* field, QToolButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    return row;
}

} // namespace

NVLNewStandardFeedOverviewController::NVLNewStandardFeedOverviewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newStandardFeedOverview"));
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(tr("My Feed"));
    m_title->setAccessibleName(tr("Title"));
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("linkField"));
    m_link->setPlaceholderText(tr("https://example.com/"));
    m_link->setAccessibleName(tr("Link"));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(tr("What the feed is about"));
    m_description->setAccessibleName(tr("Description"));

    m_form->addRow(tr("&Title:"), withButton(m_title, makeErrorButton(TitleKey)));
    m_form->addRow(tr("&Link:"), withButton(m_link, makeErrorButton(LinkKey)));
    m_form->addRow(tr("&Description:"), withButton(m_description, makeErrorButton(DescriptionKey)));
    // addRow made the wrapping row widget each label's buddy, which would send the label's
    // shortcut to a plain container. The buddies are set to the line edits instead, by row number,
    // so this must follow the order of the addRow calls above.
    for (int row = 0; row < m_form->rowCount(); ++row) {
        if (auto* label = qobject_cast<QLabel*>(m_form->itemAt(row, QFormLayout::LabelRole)->widget())) {
            label->setBuddy(row == 0   ? static_cast<QWidget*>(m_title)
                            : row == 1 ? static_cast<QWidget*>(m_link)
                                       : m_description);
        }
    }
    setTabOrder(m_title, m_link);
    setTabOrder(m_link, m_description);

    // textEdited is emitted for the user's edits only, not for setText, so filling the fields from
    // the channel does not write back.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { write(TitleKey, text); });
    connect(m_link, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString trimmed = text.trimmed();
        write(LinkKey, trimmed.isEmpty() ? QUrl() : QUrl(trimmed, QUrl::TolerantMode));
    });
    connect(m_description, &QLineEdit::textEdited, this, [this](const QString& text) { write(DescriptionKey, text); });
}

QToolButton* NVLNewStandardFeedOverviewController::makeErrorButton(const QString& key)
{
    QToolButton* button =
        NVLNewFeedEditorViewController::makeFieldErrorButton(this, key + QStringLiteral("ErrorButton"));
    // The key is captured by value because the reference parameter is gone by the time of a click.
    connect(button, &QToolButton::clicked, this, [this, key] { showErrorForKey(key); });
    m_errorButtons.insert(key, button);
    return button;
}

QWidget* NVLNewStandardFeedOverviewController::initialFirstResponder() const
{
    return m_title;
}

QWidget* NVLNewStandardFeedOverviewController::leadingAlignmentView() const
{
    return m_title;
}

int NVLNewStandardFeedOverviewController::naturalLabelColumnWidth() const
{
    return nvl::feedsettings::naturalLabelColumnWidth(m_form);
}

void NVLNewStandardFeedOverviewController::setLabelColumnWidth(int width)
{
    nvl::feedsettings::setLabelColumnWidth(m_form, width);
}

void NVLNewStandardFeedOverviewController::setFeed(NVLFeed* feed)
{
    m_feed = feed;
    // Reset before the checks below, so that a null feed, or one without a channel or context,
    // does not leave the former channel's observation in place.
    m_errorsObservation = {};
    NVLFeedChannelAttributes* channel = feed ? feed->channel() : nullptr;
    if (channel && channel->managedObjectContext()) {
        m_errorsObservation =
            channel->managedObjectContext()->observe(channel, NVLFeedValidationErrorsKey, [this] { showErrors(); });
    }
    // The observation only tells of later changes to the errors, so the present values and
    // messages are shown once by hand.
    showChannelValues();
    showErrors();
}

void NVLNewStandardFeedOverviewController::showChannelValues()
{
    const NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    // While this is set, write() returns at once, so showing a channel's values can never count as
    // an edit of it.
    m_showing = true;
    m_title->setText(channel ? channel->title() : QString());
    m_link->setText(channel ? channel->link().toString() : QString());
    m_description->setText(channel ? channel->descriptionText() : QString());
    m_showing = false;
}

void NVLNewStandardFeedOverviewController::showErrors()
{
    const NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    for (auto it = m_errorButtons.cbegin(); it != m_errorButtons.cend(); ++it) {
        // A key without a message yields an invalid QVariant, whose string is empty, and that
        // hides the button.
        const QString message = channel ? channel->errors().value(it.key()).toString() : QString();
        it.value()->setToolTip(message);
        it.value()->setVisible(!message.isEmpty());
    }
}

void NVLNewStandardFeedOverviewController::write(const QString& key, const QVariant& value)
{
    // Covers edits made before a feed is set as well as those that come while the fields are being
    // filled.
    if (m_showing || !m_feed || !m_feed->channel()) {
        return;
    }
    ValueOperations::setValueUnrecorded(m_feed->managedObjectContext(), m_feed->channel(), key, value);
}

void NVLNewStandardFeedOverviewController::showErrorForKey(const QString& key)
{
    const NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    // The message is read again at the click rather than kept with the button, so the alert tells
    // the channel's present state; if the error has gone, no alert appears.
    const QString message = channel ? channel->errors().value(key).toString() : QString();
    if (message.isEmpty()) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("feedFieldErrorAlert");
    alert.message = message;
    alert.informativeText = tr("Correct the issue and try again.");
    Alert::show(alert, window(), {});
}
