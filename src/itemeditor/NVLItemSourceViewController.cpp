/*
 * Edits an item's source name and source address in two text fields, with a button that appears
 * while the address has an error. Finished edits pass through setSourceName and setSourceURL,
 * which write to the item and then call modelDidChange to refill the row. The observations call
 * modelDidChange too, so it can run while the user is typing. Each field's modified flag decides
 * who wins: while it is set the typed text stays, and committing or discarding clears it before
 * the reload.
 */
#include "itemeditor/NVLItemSourceViewController.h"

#include "itemeditorcore/ItemFieldEditing.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLStringToURLTransformer.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QToolButton>

namespace {
const QString SourceNameKey = QStringLiteral("sourceName");
const QString SourceURLKey = QStringLiteral("sourceURL");
} // namespace

NVLItemSourceViewController::NVLItemSourceViewController(NVLFeedItem* item, nvl::Clock& clock, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_nameField(new NVLEditorTextField(clock, this)),
      m_urlField(new NVLEditorTextField(clock, this)), m_errorButton(new QToolButton(this))
{
    m_nameField->setAccessibleName(tr("Source Name"));
    m_urlField->setAccessibleName(tr("Source URL"));
    m_nameField->setCompletionDelegate(this);
    m_nameField->setFrame(false);
    m_urlField->setFrame(false);
    m_urlField->setCompletionDelegate(this);
    m_errorButton->setIcon(NVLIcons::itemErrorStatus());
    m_errorButton->setAutoRaise(true);
    m_errorButton->setAccessibleName(tr("Error for %1").arg(tr("Source URL")));
    auto* urlRow = new QHBoxLayout;
    urlRow->setContentsMargins(0, 0, 0, 0);
    urlRow->addWidget(m_urlField, 1);
    urlRow->addWidget(m_errorButton);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(tr("Name:"), m_nameField);
    form->addRow(tr("URL:"), urlRow);

    connect(m_nameField, &QLineEdit::editingFinished, this, [this] { setSourceName(m_nameField->text().trimmed()); });
    // The typed text becomes a QUrl before it is compared or stored, so the field later shows the
    // URL's own string form rather than the raw input.
    connect(m_urlField, &QLineEdit::editingFinished, this,
            [this] { setSourceURL(NVLStringToURLTransformer::urlFromString(m_urlField->text())); });
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemSourceViewController::showSourceURLError);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_nameObservation = context->observe(item, SourceNameKey, [this] { modelDidChange(); });
        m_urlObservation = context->observe(item, SourceURLKey, [this] { modelDidChange(); });
        m_errorObservation = context->observe(item, QStringLiteral("errors.sourceURL"), [this] { modelDidChange(); });
    }
    modelDidChange();
}

void NVLItemSourceViewController::modelDidChange()
{
    // Model to row: the mirrors follow without writing back.
    m_sourceName = item()->sourceName();
    m_sourceURL = item()->sourceURL();
    // QLineEdit sets the modified flag when the user types and clears it in setText. An unfinished
    // edit therefore survives a model change, while m_sourceName already holds the new value.
    if (!m_nameField->isModified()) {
        m_nameField->setText(m_sourceName);
    }
    if (!m_urlField->isModified()) {
        m_urlField->setText(m_sourceURL.toString());
    }
    const QString error = ItemFieldEditing::errorMessage(item(), QStringLiteral("errors.sourceURL"));
    m_errorButton->setVisible(!error.isEmpty());
    // The popover exists only after the error button was first used; from then on its text follows
    // the model.
    if (m_errorPopover) {
        m_errorPopover->setTitle(error);
    }
}

void NVLItemSourceViewController::setSourceName(const QString& name)
{
    // Cleared before the write, so that the reloads that follow may replace the text. Typing "
    // News " over "News" writes nothing, yet the field goes back to "News".
    m_nameField->setModified(false);
    if (name.isNull() || name != m_sourceName) {
        ItemFieldEditing::setValue(item(), SourceNameKey, name.isEmpty() ? QVariant() : QVariant(name),
                                   tr("Source Name"));
    }
    modelDidChange();
}

void NVLItemSourceViewController::setSourceURL(const QUrl& url)
{
    m_urlField->setModified(false);
    if (url != m_sourceURL) {
        // An empty address is stored as a null value, not as an empty URL.
        ItemFieldEditing::setValue(item(), SourceURLKey, url.isEmpty() ? QVariant() : QVariant(url), tr("Source URL"));
    }
    modelDidChange();
}

// Writes text that has not yet seen editingFinished, and leaves untouched fields alone. Committing
// the name reloads the row, but the address field is still flagged as modified then, so its typed
// text is there for the second step.
nvl::Result<void> NVLItemSourceViewController::commitEditing()
{
    if (m_nameField->isModified()) {
        setSourceName(m_nameField->text().trimmed());
    }
    if (m_urlField->isModified()) {
        setSourceURL(NVLStringToURLTransformer::urlFromString(m_urlField->text()));
    }
    return nvl::ok();
}

void NVLItemSourceViewController::discardEditing()
{
    // Both flags must go first; otherwise modelDidChange would keep the typed text.
    m_nameField->setModified(false);
    m_urlField->setModified(false);
    modelDidChange();
}

QStringList NVLItemSourceViewController::completionsForTextField(NVLEditorTextField* field)
{
    if (!autocompletes()) {
        return {};
    }
    if (field == m_nameField) {
        // A lookup that gives no value counts as no suggestions.
        return item()->completionsForKeyPath(SourceNameKey).value_or(QStringList());
    }
    if (field == m_urlField) {
        return item()->completionsForKeyPath(SourceURLKey).value_or(QStringList());
    }
    return {};
}

void NVLItemSourceViewController::showSourceURLError()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
    }
    m_errorPopover->setTitle(ItemFieldEditing::errorMessage(item(), QStringLiteral("errors.sourceURL")));
    m_errorPopover->showRelativeToButton(m_errorButton);
}
