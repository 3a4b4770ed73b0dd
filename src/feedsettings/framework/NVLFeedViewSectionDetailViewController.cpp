/*
 * Keeps a record of a pane's bindings and error rows and moves them together from one feed to the
 * next. The bind functions create a binding on the current feed and record it; setFeed() later
 * walks those records, so a binding made in another way would stay on the old feed. The order in
 * setFeed() matters: pending text is committed first, then the bindings and error rows move, and
 * feedDidChange() and the signal come last. The remaining functions measure and set the label
 * column and build form rows.
 */
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettingscore/FeedValueEdits.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>

NVLFeedViewSectionDetailViewController::NVLFeedViewSectionDetailViewController(QWidget* parent) : QWidget(parent)
{
}

NVLFeedViewSectionDetailViewController::~NVLFeedViewSectionDetailViewController() = default;

void NVLFeedViewSectionDetailViewController::setFeed(NVLFeed* feed)
{
    // The same feed changes nothing: pending text stays pending and feedDidChange() does not run.
    // This includes a null feed on a new pane, whose feed starts as null.
    if (feed == m_feed) {
        return;
    }
    // An edit lands in the feed it was made for; what cannot be committed is dropped.
    commitEditing();
    m_feed = feed;
    // Entries are not removed when a binding is destroyed; its QPointer turns null and is passed
    // over.
    for (const QPointer<FieldBinding>& field : std::as_const(m_fields)) {
        if (field) {
            field->setObject(feed);
        }
    }
    for (const QPointer<FieldStateBinding>& state : std::as_const(m_states)) {
        if (state) {
            state->setObject(feed);
        }
    }
    for (NVLFeedSectionErrorViewController* row : std::as_const(m_errorControllers)) {
        row->setFeed(feed);
    }
    // Subclasses run before the signal's listeners, and both find the bindings and error rows
    // already on the new feed.
    feedDidChange();
    Q_EMIT feedChanged(feed);
}

void NVLFeedViewSectionDetailViewController::addErrorViewController(NVLFeedSectionErrorViewController* row)
{
    m_errorControllers.append(row);
    row->setFeed(m_feed);
}

QList<QWidget*> NVLFeedViewSectionDetailViewController::errorViews() const
{
    QList<QWidget*> views;
    for (NVLFeedSectionErrorViewController* row : m_errorControllers) {
        views.append(row);
    }
    return views;
}

bool NVLFeedViewSectionDetailViewController::commitEditing()
{
    bool committed = true;
    for (const QPointer<FieldBinding>& field : std::as_const(m_fields)) {
        // The loop goes on after a refusal: if the second of three fields refuses its text, the
        // first and third are still committed and the result is false.
        if (field && !field->commitPendingEdit()) {
            committed = false;
        }
    }
    return committed;
}

FieldBinding* NVLFeedViewSectionDetailViewController::bind(QWidget* widget, const QString& keyPath,
                                                           const FieldBinding::Options& options)
{
    auto* binding = new FieldBinding(widget, m_feed, keyPath, options);
    m_fields.append(binding);
    return binding;
}

FieldStateBinding* NVLFeedViewSectionDetailViewController::bindVisible(QWidget* widget, const QString& keyPath,
                                                                       FieldBinding::Condition condition)
{
    FieldStateBinding* state = FieldBinding::bindVisibility(widget, m_feed, keyPath, condition);
    // Kept apart from the fields because commitEditing() asks only fields for pending text.
    m_states.append(state);
    return state;
}

FieldStateBinding* NVLFeedViewSectionDetailViewController::bindEnabled(QWidget* widget, const QString& keyPath,
                                                                       FieldBinding::Condition condition)
{
    FieldStateBinding* state = FieldBinding::bindEnabled(widget, m_feed, keyPath, condition);
    m_states.append(state);
    return state;
}

FieldStateBinding* NVLFeedViewSectionDetailViewController::bindState(QWidget* widget, const QString& keyPath,
                                                                     FieldStateBinding::Apply apply)
{
    auto* state = new FieldStateBinding(widget, m_feed, keyPath, std::move(apply));
    m_states.append(state);
    return state;
}

int NVLFeedViewSectionDetailViewController::naturalLabelColumnWidth() const
{
    int width = 0;
    if (!m_labelColumn) {
        // Without a grid the alignment view alone gives the width; with neither, the result is 0.
        return m_leadingAlignmentView ? m_leadingAlignmentView->sizeHint().width() : 0;
    }
    for (int row = 0; row < m_labelColumn->rowCount(); ++row) {
        // Cells can be empty, so the item is checked first. Widgets that start in column 0 and
        // span further are measured too. Widths of 60 and 95 give 95.
        if (QLayoutItem* item = m_labelColumn->itemAtPosition(row, 0); item && item->widget()) {
            width = std::max(width, item->widget()->sizeHint().width());
        }
    }
    return width;
}

void NVLFeedViewSectionDetailViewController::setLabelColumnWidth(int width)
{
    if (m_labelColumn) {
        // This is a minimum, not a fixed width: a label that needs more still widens the column.
        m_labelColumn->setColumnMinimumWidth(0, width);
    } else if (m_leadingAlignmentView) {
        m_leadingAlignmentView->setMinimumWidth(width);
    }
}

void NVLFeedViewSectionDetailViewController::setValueAtKeyPath(const QString& keyPath, const QVariant& value,
                                                               const QString& actionName)
{
    (void)FeedValueEdits::setValueAtKeyPath(m_feed, keyPath, value, actionName);
}

QLabel* NVLFeedViewSectionDetailViewController::addFormRow(QGridLayout* grid, const QString& label, QWidget* field,
                                                           int columnSpan)
{
    // Read once, before anything is added, because adding the field raises the count and the label
    // would land a row lower. A new QGridLayout already counts one row, so the first form row goes
    // to row 1.
    const int row = grid->rowCount();
    auto* labelWidget = new QLabel(label);
    labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (field) {
        // The buddy makes the label's mnemonic move the focus to the field.
        labelWidget->setBuddy(field);
        if (field->accessibleName().isEmpty()) {
            // The label "&Name:" gives the accessible name "Name". A name set by the caller
            // beforehand is kept.
            field->setAccessibleName(QString(label).remove(QLatin1Char(':')).remove(QLatin1Char('&')));
        }
        grid->addWidget(field, row, 1, 1, columnSpan);
    }
    // With a null field only the label is added, leaving the place beside it free for the caller.
    grid->addWidget(labelWidget, row, 0);
    return labelWidget;
}
