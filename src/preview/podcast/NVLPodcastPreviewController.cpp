/*
 * Shows one feed item as a scrolling page whose rows appear or disappear as the item calls for.
 * setItem is the way in: it observes the item, hands it to header and footer and runs the update
 * methods, which later run again one by one when an observed value or a default changes. The notes
 * and the summary stand in for each other, so updateSummary reads whether the notes row is hidden
 * and has to come after updateEpisodeNote. The item is held by a plain pointer and must live as
 * long as it is set here.
 */
#include "preview/podcast/NVLPodcastPreviewController.h"

#include "editors/NVLStackViewTextView.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/PodcastPreviewValues.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/podcast/NVLPodcastPreviewFooterViewController.h"
#include "preview/podcast/NVLPodcastPreviewHeaderViewController.h"
#include "preview/podcast/NVLPodcastPreviewLinkButton.h"
#include "preview/podcast/NVLPodcastPreviewTextViewController.h"
#include "preview/podcast/NVLPodcastPreviewWarningViewController.h"
#include "previewcore/PodcastEpisodePage.h"
#include "widgets/ExternalURL.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// Compared with the key that valueChanged reports; the values themselves are read through
// PodcastPreview.
const QString PreviewColorKey = QStringLiteral("NVLPodcastPreviewColor");
const QString StrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");

} // namespace

NVLPodcastPreviewController::NVLPodcastPreviewController(EditorServices services, QWidget* parent)
    : QScrollArea(parent), m_defaults(services.defaults), m_stackView(new QWidget),
      m_blockedWarning(new NVLPodcastPreviewWarningViewController(PodcastEpisodePage::blockedWarningText())),
      m_noEnclosureWarning(new NVLPodcastPreviewWarningViewController(PodcastEpisodePage::noEnclosureWarningText())),
      m_invalidEnclosureWarning(
          new NVLPodcastPreviewWarningViewController(PodcastEpisodePage::invalidEnclosureWarningText())),
      m_transcriptsWarningController(new NVLPodcastPreviewWarningViewController(QString())),
      m_headerViewController(new NVLPodcastPreviewHeaderViewController(services)),
      m_episodeNoteController(new NVLPodcastPreviewTextViewController),
      m_summaryController(new NVLPodcastPreviewTextViewController), m_episodeWebSiteView(new QWidget),
      m_webPageButton(new NVLPodcastPreviewLinkButton(tr("Episode Website"))),
      m_footerViewController(new NVLPodcastPreviewFooterViewController)
{
    setObjectName(QStringLiteral("podcastPreview"));
    // The stack takes the viewport's width, which is why the horizontal bar can be switched off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page and its two texts are Tab stops (their text can be selected and the page scrolled from
    // the keyboard): each says what it is.
    setAccessibleName(tr("Episode Preview"));
    m_episodeNoteController->setObjectName(QStringLiteral("podcastEpisodeNote"));
    m_episodeNoteController->textView()->setAccessibleName(tr("Episode Notes"));
    m_summaryController->setObjectName(QStringLiteral("podcastSummary"));
    m_summaryController->textView()->setAccessibleName(tr("Episode Summary"));
    m_webPageButton->setObjectName(QStringLiteral("podcastWebPageButton"));
    connect(m_webPageButton, &QPushButton::clicked, this, &NVLPodcastPreviewController::openLink);

    auto* webSiteRow = new QHBoxLayout(m_episodeWebSiteView);
    // The link button's row starts at 13 pixels, 4 to the left of the warnings and the footer.
    webSiteRow->setContentsMargins(17 - 4, 0, 17, 0);
    webSiteRow->addWidget(m_webPageButton);
    webSiteRow->addStretch(1);

    auto* warnings = new QVBoxLayout;
    warnings->setContentsMargins(17, 0, 17, 0);
    for (NVLPodcastPreviewWarningViewController* warning : warningControllers()) {
        warnings->addWidget(warning);
        warning->hide();
    }
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(17, 0, 17, 0);
    footer->addWidget(m_footerViewController);

    auto* stack = new QVBoxLayout(m_stackView);
    stack->setContentsMargins(0, 17, 0, 17);
    stack->setSpacing(8);
    stack->addLayout(warnings);
    stack->addWidget(m_headerViewController);
    stack->addSpacing(21);
    stack->addWidget(m_episodeNoteController);
    stack->addWidget(m_summaryController);
    stack->addWidget(m_episodeWebSiteView);
    stack->addLayout(footer);
    stack->addStretch(1);
    // The scroll area takes ownership of the stack, and with it of the rows, which became its
    // children through the layouts.
    setWidget(m_stackView);

    // The page's colours and limits are read from the window's defaults.
    connect(&services.defaults, &nvl::UserDefaults::valueChanged, this, &NVLPodcastPreviewController::defaultDidChange);
    updateTint();
    // Null passes the same-item test in setItem, so the empty page goes through the same updates
    // as a filled one.
    setItem(nullptr);
}

NVLPodcastPreviewController::~NVLPodcastPreviewController() = default;

QList<NVLPodcastPreviewWarningViewController*> NVLPodcastPreviewController::warningControllers() const
{
    return {m_blockedWarning, m_noEnclosureWarning, m_invalidEnclosureWarning, m_transcriptsWarningController};
}

// Setting the shown item again does nothing and keeps the scroll position. Null runs through even
// when nothing is shown, and hides the rows that need an item.
void NVLPodcastPreviewController::setItem(NVLFeedItem* item)
{
    if (item == m_item && item != nullptr) {
        return;
    }
    m_item = item;
    observeItem();
    m_headerViewController->setItem(item);
    m_footerViewController->setItem(item);
    updateWarnings();
    updateTranscriptsWarning();
    updateEpisodeNote();
    updateSummary();
    updateWebSiteRow();
    // A new item starts at the top; reload does not touch the scroll bar.
    verticalScrollBar()->setValue(0);
}

// Refreshes the rows for the shown item and leaves its observations as they are. The footer is not
// called, as it follows the facts through observations of its own.
void NVLPodcastPreviewController::reload()
{
    updateTint();
    m_headerViewController->reloadItem();
    updateWarnings();
    updateTranscriptsWarning();
    updateEpisodeNote();
    updateSummary();
    updateWebSiteRow();
}

void NVLPodcastPreviewController::observeItem()
{
    // The former item's handles go first. An item without a context is still shown, but its
    // changes are not followed.
    m_observations.clear();
    if (m_item == nullptr || m_item->managedObjectContext() == nullptr) {
        return;
    }
    nvl::ManagedObjectContext* context = m_item->managedObjectContext();
    for (const QString& keyPath : PodcastEpisodePage::warningDependencies()) {
        m_observations.push_back(context->observe(m_item, keyPath, [this] { updateWarnings(); }));
    }
    // Whether there are notes decides whether the summary shows, so a change to the notes updates
    // both, in this order.
    m_observations.push_back(context->observe(m_item, PodcastPreview::EpisodeNoteKey, [this] {
        updateEpisodeNote();
        updateSummary();
    }));
    m_observations.push_back(context->observe(m_item, PodcastPreview::SummaryKey, [this] { updateSummary(); }));
    m_observations.push_back(context->observe(m_item, QStringLiteral("link"), [this] { updateWebSiteRow(); }));
}

void NVLPodcastPreviewController::updateWarnings()
{
    const PodcastEpisodePage::Warnings warnings = PodcastEpisodePage::warnings(m_item);
    // The null test stands before each flag, so the empty page shows no warning whatever the rules
    // return for a null item.
    m_blockedWarning->setVisible(m_item != nullptr && warnings.blocked);
    m_noEnclosureWarning->setVisible(m_item != nullptr && warnings.noEnclosure);
    m_invalidEnclosureWarning->setVisible(m_item != nullptr && warnings.invalidEnclosure);
}

void NVLPodcastPreviewController::updateTranscriptsWarning()
{
    // Decided when the page is shown (and for each item), not while transcripts change.
    const bool valid = m_item == nullptr || PodcastEpisodePage::isEveryTranscriptValidForApplePodcasts(m_item);
    m_transcriptsWarningController->setVisible(!valid);
    // The message is worked out just for a row that shows; a hidden row keeps its last text.
    if (!valid) {
        m_transcriptsWarningController->setTitle(PodcastEpisodePage::localizedTranscriptsWarningMessage(m_item));
    }
}

void NVLPodcastPreviewController::updateEpisodeNote()
{
    QTextDocument* document = m_episodeNoteController->newDocument();
    if (m_item != nullptr) {
        PodcastPreview::fillEpisodeNote(*document, m_item->descriptionText(),
                                        PodcastPreview::strictValidation(m_defaults));
        NVLPodcastPreviewTextViewController::applyLinkColor(document, PodcastPreview::previewColor(m_defaults));
    }
    // Emptiness is judged on the filled document and not on the item's text, so a text that yields
    // nothing hides the row just as a missing item does.
    const bool empty = document->isEmpty();
    m_episodeNoteController->setVisible(!empty);
    m_episodeNoteController->showDocument(document);
}

void NVLPodcastPreviewController::updateSummary()
{
    QTextDocument* document = m_summaryController->newDocument();
    // isHidden reads the row's own flag, as updateEpisodeNote left it. isVisible would also be
    // false while the whole page is off screen, and would let the summary in beside the notes.
    const std::optional<QTextDocumentFragment> summary =
        m_item != nullptr && m_episodeNoteController->isHidden() ? m_item->summaryForPreview() : std::nullopt;
    if (summary && !summary->isEmpty()) {
        QTextCursor(document).insertFragment(*summary);
        NVLPodcastPreviewTextViewController::applyLinkColor(document, PodcastPreview::previewColor(m_defaults));
    }
    m_summaryController->setVisible(!document->isEmpty());
    m_summaryController->showDocument(document);
}

void NVLPodcastPreviewController::updateWebSiteRow()
{
    m_episodeWebSiteView->setVisible(m_item != nullptr && !m_item->link().isEmpty());
}

void NVLPodcastPreviewController::updateTint()
{
    m_webPageButton->setTintColor(PodcastPreview::previewColor(m_defaults));
}

// The link colour is written into the documents, so a new tint means filling them again. Strict
// validation goes into the notes alone, but their being empty or not decides about the summary,
// which therefore follows.
void NVLPodcastPreviewController::defaultDidChange(const QString& key)
{
    if (key == PreviewColorKey) {
        updateTint();
        updateEpisodeNote();
        updateSummary();
    } else if (key == StrictValidationKey) {
        updateEpisodeNote();
        updateSummary();
    }
}

void NVLPodcastPreviewController::openLink()
{
    const QUrl link = m_item != nullptr ? m_item->link() : QUrl();
    // Only web and mail addresses leave the preview, as the page's other links.
    if (ExternalURL::opensWithoutAsking(link)) {
        ExternalURL::open(link, window());
    }
}

// Transcripts are not observed, so a change made while the page was away is caught up with here.
void NVLPodcastPreviewController::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    updateTranscriptsWarning();
}

void NVLPodcastPreviewController::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, as it gives the stack its new width; the two texts are then laid
    // out for that width.
    QScrollArea::resizeEvent(event);
    m_episodeNoteController->ensureTextLaidOut();
    m_summaryController->ensureTextLaidOut();
}
