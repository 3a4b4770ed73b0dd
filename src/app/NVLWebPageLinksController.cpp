/*
 * Builds a window-modal sheet that shows two HTML snippets for a feed and copies either of them to
 * the clipboard. The constructor lays out the widgets once; showSheetOnWindow then binds a feed
 * and a completion handler, presets the checkbox, generates the snippets and opens the sheet. Both
 * strings are kept in members that feed the read-only views, the copy buttons and the accessors,
 * so all of them give the same text. Toggling the checkbox regenerates the snippets, and finishing
 * the dialog hands its result code to the completion handler.
 */
#include "app/NVLWebPageLinksController.h"

#include "appcore/LibraryWindowSheetRules.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorTextView.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "widgets/WindowExtensions.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The parent owns the returned view; the name is what assistive technology reads out for it.
QPlainTextEdit* makeCodeView(const EditorServices& services, QWidget* parent, const QString& name)
{
    // The description's source editor, read-only and sized by the sheet: the HTML in its colours.
    auto* view = new NVLEditorHTMLTextView(services, parent);
    view->textView()->setGrowsWithText(false);
    view->setFrameShape(QFrame::StyledPanel);
    view->setReadOnly(true);
    view->setShowSyntaxColoring(true);
    view->setAccessibleName(name);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    view->setFont(font);
    // The cap follows the font, so it has to come after setFont: with a line spacing of 16 pixels
    // the view is at most 80 pixels high, and longer code scrolls.
    view->setMaximumHeight(view->fontMetrics().lineSpacing() * 5);
    view->document()->setDocumentMargin(5);
    return view;
}

} // namespace

NVLWebPageLinksController::NVLWebPageLinksController(const EditorServices& editors, QWidget* parent)
    : QDialog(parent), m_subscribeAsPodcast(new QCheckBox(tr("Subscribe as podcast"), this)),
      m_detectTextView(makeCodeView(editors, this, tr("Autodiscovery link"))),
      m_linkTextView(makeCodeView(editors, this, tr("Subscribe link")))
{
    setObjectName(QStringLiteral("webPageLinksSheet"));
    setWindowTitle(tr("Web Page Links"));
    WindowExtensions::addCloseShortcuts(this);
    setWindowModality(Qt::WindowModal);
    auto* copyDetect = new QPushButton(tr("Copy"), this);
    auto* copyLink = new QPushButton(tr("Copy"), this);
    auto* layout = new QGridLayout(this);
    auto* detectLabel =
        new QLabel(tr("Add this to the head of your web page so that browsers and readers find the feed:"), this);
    detectLabel->setWordWrap(true);
    auto* linkLabel = new QLabel(tr("A link that subscribes to the feed:"), this);
    layout->addWidget(detectLabel, 0, 0, 1, 2);
    layout->addWidget(m_detectTextView, 1, 0);
    layout->addWidget(copyDetect, 1, 1, Qt::AlignTop);
    layout->addWidget(linkLabel, 2, 0, 1, 2);
    layout->addWidget(m_linkTextView, 3, 0);
    layout->addWidget(copyLink, 3, 1, Qt::AlignTop);
    layout->addWidget(m_subscribeAsPodcast, 4, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons, 5, 0, 1, 2);
    // Copies the stored string, not the view's text, so the clipboard gets exactly what
    // updateWebPageCode generated.
    connect(copyDetect, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_autoDetectCode); });
    connect(copyLink, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_linkCode); });
    connect(m_subscribeAsPodcast, &QCheckBox::toggled, this, &NVLWebPageLinksController::updateWebPageCode);
    // The Close button ends the dialog with code 1, which is what the completion handler receives;
    // a plain QDialog::reject would report 0.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(1); });
    // The handler is taken out of the member before it runs, so it is called once per showing, and
    // a handler that shows the sheet again can install its successor without losing it.
    connect(this, &QDialog::finished, this, [this](int code) {
        if (m_completionHandler) {
            std::exchange(m_completionHandler, nullptr)(code);
        }
    });
    resize(fontMetrics().averageCharWidth() * 90, sizeHint().height());
}

// The feed is kept as a plain pointer and read again at each toggle of the checkbox, so it must
// stay alive while the sheet is in use. A null feed is accepted and gives two empty snippets.
void NVLWebPageLinksController::showSheetOnWindow(NVLFeed* feed, std::function<void(int)> completionHandler)
{
    m_feed = feed;
    m_completionHandler = std::move(completionHandler);
    const bool podcast = feed && feed->settings() && feed->settings()->usePodcastsExtension();
    setSubscribeAsPodcast(podcast);
    // Needed although the checkbox is connected: toggled is emitted just when the state changes,
    // so a second feed with the same podcast setting would otherwise show the first one's code.
    updateWebPageCode();
    open();
}

void NVLWebPageLinksController::setSubscribeAsPodcast(bool subscribeAsPodcast)
{
    m_subscribeAsPodcast->setChecked(subscribeAsPodcast);
}

// Both strings are emptied first, so that without a feed nothing of an earlier one remains. A feed
// lacking a channel or settings still produces code, from an empty title or an empty URL.
void NVLWebPageLinksController::updateWebPageCode()
{
    m_autoDetectCode.clear();
    m_linkCode.clear();
    if (m_feed) {
        const QString title = m_feed->channel() ? m_feed->channel()->title() : QString();
        NVLFeedSettings* settings = m_feed->settings();
        const QUrl source = settings ? settings->sourceURL() : QUrl();
        const bool podcasts = settings && settings->usePodcastsExtension();
        m_autoDetectCode = LibraryWindowSheetRules::autoDiscoveryCode(title, source);
        // Two separate flags go in: whether the feed uses the podcast extension, and whether the
        // user has ticked the box, which can differ from it.
        m_linkCode =
            LibraryWindowSheetRules::subscribeLinkCode(title, source, podcasts, m_subscribeAsPodcast->isChecked());
    }
    m_detectTextView->setPlainText(m_autoDetectCode);
    m_linkTextView->setPlainText(m_linkCode);
}
