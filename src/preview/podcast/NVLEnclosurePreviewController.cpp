/*
 * Shows an enclosure's address in a link field and offers it for copying and opening.
 * setEnclosure() and a change of the observed url key both end in updateURL(), which refreshes the
 * field and then the commands. The buttons and the field's context menu share the same two
 * actions, so validateCommands() switches both places at once. The enclosure is not owned, and
 * each command reads its address afresh.
 */
#include "preview/podcast/NVLEnclosurePreviewController.h"

#include "editors/NVLLinkTextField.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/ExternalURL.h"

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>

NVLEnclosurePreviewController::NVLEnclosurePreviewController(QWidget* parent)
    : QWidget(parent), m_topBorderBox(new QFrame(this)), m_linkTextField(new NVLLinkTextField(this)),
      m_copyURLAction(new QAction(tr("Copy URL"), this)), m_openURLAction(new QAction(tr("Open URL"), this)),
      m_copyButton(new QToolButton(this)), m_openButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("enclosurePreview"));
    m_topBorderBox->setFrameShape(QFrame::HLine);
    m_topBorderBox->setFrameShadow(QFrame::Sunken);
    m_topBorderBox->hide();
    m_linkTextField->setObjectName(QStringLiteral("enclosureLinkField"));
    // An address that contains markup is shown as written and not read as HTML.
    m_linkTextField->setTextFormat(Qt::PlainText);
    // Ignored keeps a long address from widening the pane: the field takes whatever width the
    // buttons leave.
    m_linkTextField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_linkTextField->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_linkTextField->addAction(m_copyURLAction);
    m_linkTextField->addAction(m_openURLAction);
    m_copyButton->setDefaultAction(m_copyURLAction);
    m_openButton->setDefaultAction(m_openURLAction);
    m_copyButton->setAutoRaise(true);
    m_openButton->setAutoRaise(true);
    connect(m_copyURLAction, &QAction::triggered, this, &NVLEnclosurePreviewController::copyURL);
    connect(m_openURLAction, &QAction::triggered, this, &NVLEnclosurePreviewController::openURL);
    connect(m_linkTextField, &NVLLinkTextField::mouseDidEnter, this,
            [this](NVLLinkTextField*) { Q_EMIT mouseDidEnterLinkField(this); });
    connect(m_linkTextField, &NVLLinkTextField::mouseDidExit, this,
            [this](NVLLinkTextField*) { Q_EMIT mouseDidExitLinkField(this); });

    auto* row = new QHBoxLayout;
    const int margin = fontMetrics().averageCharWidth();
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(m_linkTextField, 1);
    row->addWidget(m_copyButton);
    row->addWidget(m_openButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(2);
    layout->addWidget(m_topBorderBox);
    layout->addLayout(row);
    // There is no enclosure yet, so both commands start disabled.
    validateCommands();
}

void NVLEnclosurePreviewController::setEnclosure(NVLItemEnclosure* enclosure)
{
    m_enclosure = enclosure;
    // The former enclosure's observation is dropped before a new one is made. With null, or an
    // enclosure outside a context, none follows, and updateURL() below still brings the field up
    // to date.
    m_urlObservation.reset();
    if (enclosure != nullptr && enclosure->managedObjectContext() != nullptr) {
        m_urlObservation =
            enclosure->managedObjectContext()->observe(enclosure, QStringLiteral("url"), [this] { updateURL(); });
    }
    updateURL();
}

void NVLEnclosurePreviewController::setShowTopBorder(bool show)
{
    // Kept apart from the frame's own state, since isVisible() answers false for the frame while
    // the bar itself is hidden.
    m_showTopBorder = show;
    m_topBorderBox->setVisible(show);
}

void NVLEnclosurePreviewController::updateURL()
{
    const QUrl url = m_enclosure != nullptr ? m_enclosure->url() : QUrl();
    // toDisplayString() leaves out a password contained in the address.
    m_linkTextField->setText(url.toDisplayString());
    // A click on the field opens only what Open URL opens.
    m_linkTextField->setLinkURL(ExternalURL::opensWithoutAsking(url) ? url : QUrl());
    m_linkTextField->setToolTip(url.toDisplayString());
    validateCommands();
}

void NVLEnclosurePreviewController::validateCommands()
{
    const bool hasURL = m_enclosure != nullptr && !m_enclosure->url().isEmpty();
    m_copyURLAction->setEnabled(hasURL);
    m_openURLAction->setEnabled(hasURL);
}

void NVLEnclosurePreviewController::copyURL()
{
    // This can be called without going through the action, so the test from validateCommands() is
    // repeated.
    if (m_enclosure == nullptr || m_enclosure->url().isEmpty()) {
        return;
    }
    const QUrl url = m_enclosure->urlToPublish();
    // The clipboard takes ownership of the data. Targets that accept address lists use the URLs,
    // and plain text fields use the text.
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString());
    QGuiApplication::clipboard()->setMimeData(data);
}

void NVLEnclosurePreviewController::openURL()
{
    if (m_enclosure == nullptr || m_enclosure->url().isEmpty()) {
        return;
    }
    const QUrl url = m_enclosure->urlToPublish();
    // The test is made on the address about to be opened, which can differ from the stored one
    // that updateURL() tested.
    if (ExternalURL::opensWithoutAsking(url)) {
        ExternalURL::open(url, window());
    }
}
