/*
 * Replaces the start of matching links in a feed, using two addresses typed into a sheet. On
 * showing, the find field may be filled from the current text selection; on accepting, both fields
 * are checked, and ReplaceLinks then makes the change as one step before the library is saved. The
 * feed and the selected items are held only while the sheet is open. Accepting does not close the
 * sheet by itself: replaceLinks does that once the addresses are usable.
 */
#include "app/NVLReplaceLinksController.h"

#include "appcore/ReplaceLinks.h"
#include "library/LibraryAccess.h"
#include "model/feed/NVLFeed.h"
#include "useroperations/ItemOperations.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// What the field holds as an absolute address; empty for nothing or anything else.
QUrl absoluteURL(const QLineEdit* field)
{
    const QUrl url(field->text().trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

} // namespace

NVLReplaceLinksController::NVLReplaceLinksController(LibraryAccess& libraryManager, QWidget* parent)
    : QDialog(parent), m_libraryManager(libraryManager), m_findField(new QLineEdit(this)),
      m_replaceField(new QLineEdit(this)), m_includeDescriptions(new QCheckBox(tr("Include descriptions"), this)),
      m_allItems(new QCheckBox(tr("All items"), this))
{
    setObjectName(QStringLiteral("replaceLinksSheet"));
    setWindowTitle(tr("Replace Links"));
    setWindowModality(Qt::WindowModal);
    m_findField->setObjectName(QStringLiteral("findURLField"));
    m_replaceField->setObjectName(QStringLiteral("replaceURLField"));
    m_includeDescriptions->setObjectName(QStringLiteral("includeDescriptionsBox"));
    m_allItems->setObjectName(QStringLiteral("allItemsBox"));
    m_findField->setPlaceholderText(QStringLiteral("http://example.com/old/"));
    m_replaceField->setPlaceholderText(QStringLiteral("https://example.com/new/"));
    m_findField->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    m_includeDescriptions->setChecked(true);
    m_allItems->setChecked(true);
    m_includeDescriptions->setToolTip(tr("Also replace the address inside descriptions, summaries and subtitles."));
    m_allItems->setToolTip(tr("Off: only the items selected in the list."));

    auto* explanation = new QLabel(tr("Replaces the beginning of every link in the feed and its items that starts "
                                      "with the old address."),
                                   this);
    explanation->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Replace:"), m_findField);
    form->addRow(tr("With:"), m_replaceField);
    form->addRow(QString(), m_includeDescriptions);
    form->addRow(QString(), m_allItems);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* replace = buttons->addButton(tr("Replace"), QDialogButtonBox::AcceptRole);
    replace->setObjectName(QStringLiteral("replaceButton"));
    replace->setDefault(true);
    // Connected to replaceLinks instead of accept(), so that unusable input leaves the sheet open.
    connect(buttons, &QDialogButtonBox::accepted, this, &NVLReplaceLinksController::replaceLinks);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // The feed and items are dropped before the handler is called, so no pointers to them outlast
    // the sheet. The order also matters if the handler shows the sheet again: clearing afterwards
    // would wipe the new values.
    connect(this, &QDialog::finished, this, [this](int code) {
        m_feed = nullptr;
        m_selectedItems.clear();
        if (m_completionHandler) {
            std::exchange(m_completionHandler, nullptr)(code);
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void NVLReplaceLinksController::showSheetOnWindow(NVLFeed* feed, const QList<NVLFeedItem*>& selectedItems,
                                                  std::function<void(int)> completionHandler)
{
    // The find pasteboard's stand-in: the text last selected, where the platform keeps one.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection()) {
        // mimeData may return null, which prefillFromMimeData accepts.
        prefillFromMimeData(clipboard->mimeData(QClipboard::Selection));
    }
    m_feed = feed;
    m_selectedItems = selectedItems;
    m_completionHandler = std::move(completionHandler);
    open();
}

// Passes on whichever of URLs and text the data offers and leaves the choice to ReplaceLinks. If
// no address is found, the field keeps what it had, such as the address from the previous showing.
void NVLReplaceLinksController::prefillFromMimeData(const QMimeData* data)
{
    if (!data) {
        return;
    }
    const QStringList strings = data->hasText() ? QStringList{data->text()} : QStringList{};
    if (const auto found =
            ReplaceLinks::findURLFromSelection(data->hasUrls() ? data->urls() : QList<QUrl>{}, strings)) {
        m_findField->setText(found->toString());
    }
}

QUrl NVLReplaceLinksController::findURL() const
{
    return absoluteURL(m_findField);
}

QUrl NVLReplaceLinksController::replaceURL() const
{
    return absoluteURL(m_replaceField);
}

// Runs the replacement when both addresses are absolute and a feed is set. Otherwise it beeps and
// moves the focus: with both fields empty it goes to the find field, and with only the second one
// unusable it goes to the replace field.
void NVLReplaceLinksController::replaceLinks()
{
    const QUrl find = findURL();
    const QUrl replacement = replaceURL();
    if (find.isEmpty() || replacement.isEmpty() || !m_feed) {
        QApplication::beep();
        (find.isEmpty() ? m_findField : m_replaceField)->setFocus();
        return;
    }
    ReplaceLinks::Options options;
    options.includeDescriptions = m_includeDescriptions->isChecked();
    options.allItems = m_allItems->isChecked();
    // Passed along even when all items are to be changed; allItems tells which of the two applies.
    options.selectedItems = m_selectedItems;
    // Both addresses are given in their encoded form, so they are compared and inserted the same
    // way. A path typed as "/ü/" is passed as "/%C3%BC/".
    ReplaceLinks::replaceLinksAsOneStep(*m_feed,
                                        {find.toString(QUrl::FullyEncoded), replacement.toString(QUrl::FullyEncoded)},
                                        options, tr("Replace Links"));
    // A failed save is only logged. The replacement has already been made in the feed by then, so
    // the sheet still closes with code 1.
    if (const nvl::Result<void> saved = ItemOperations::keepInStore(m_libraryManager); !saved) {
        qWarning("Cannot save the library after replacing links: %s", qUtf8Printable(saved.error().debugDescription()));
    }
    done(1);
}
