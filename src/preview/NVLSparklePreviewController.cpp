/*
 * Shows an item's release notes from a web address, from the description set into a template page,
 * or as an error. sourceForItem makes that choice without touching the view, and loadPreview
 * carries it out. reload uses the same choice to tell whether the shown page can be fetched again
 * or must be built anew.
 */
#include "preview/NVLSparklePreviewController.h"

#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/podcast/NVLEnclosurePreviewController.h"
#include "previewcore/ItemPreviewPage.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>

NVLSparklePreviewController::NVLSparklePreviewController(QWidget* parent) : PreviewWebChild(parent)
{
    setObjectName(QStringLiteral("sparklePreview"));
    NVLPreviewWebView* view = webView();
    // Without a web view there is nothing to connect, and reload checks for the same case.
    if (!view) {
        return;
    }
    enclosureBar()->setShowTopBorder(true);
    // Runs each time a context menu opens, after the view has cut it, so the added action
    // survives.
    view->extendContextMenu = [this](QMenu* menu) {
        QAction* action = menu->addAction(QCoreApplication::translate("NVLSparklePreviewController", "Reload"));
        connect(action, &QAction::triggered, this, &NVLSparklePreviewController::reload);
    };
    connect(view, &NVLPreviewWebView::paletteChanged, this, [this] {
        if (!webView()->shownURL().scheme().startsWith(QLatin1String("http"))) {
            setNeedsLoad();
        }
    });
}

namespace {

// The release notes' page around a description, read once (empty when it cannot be read).
const QString& templatePage()
{
    // The lambda runs once, on the first call, and its result is kept. A failed read is kept too,
    // as an empty string.
    static const QString page = [] {
        // The error page's reader registers the resources.
        NVLPreviewWebView::errorPageHTML(QString());
        QFile file(QStringLiteral(":/preview/SparkleTemplate.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return page;
}

} // namespace

// The first match wins: the release-notes link, then a description that is itself an address, then
// the template. A link that is not empty settles the matter even when its scheme is refused; the
// description is then not tried. Source::Nothing is left for a null item or an unreadable
// template.
NVLSparklePreviewController::Source NVLSparklePreviewController::sourceForItem(const NVLFeedItem* item)
{
    Source source;
    if (!item) {
        return source;
    }
    const NVLSparkleItemAttributes* attributes = item->sparkleAttributes();
    if (const QUrl notes = attributes ? attributes->releaseNotesLink() : QUrl(); !notes.isEmpty()) {
        // QUrl keeps schemes in lower case, so an exact comparison is enough. A link with the
        // scheme ftp gives "Invalid protocol: ftp".
        if (notes.scheme() == QLatin1String("http") || notes.scheme() == QLatin1String("https")) {
            source.kind = Source::Address;
            source.address = notes;
        } else {
            source.kind = Source::Error;
            source.error =
                QCoreApplication::translate("NVLSparklePreviewController", "Invalid protocol: %1").arg(notes.scheme());
        }
        return source;
    }
    const QString description = item->descriptionText();
    if (description.startsWith(QLatin1String("http://")) || description.startsWith(QLatin1String("https://"))) {
        // Strict parsing rejects spaces, so a description that begins with an address and goes on
        // as a sentence falls through to the template.
        const QUrl address(description, QUrl::StrictMode);
        if (address.isValid() && !address.host().isEmpty()) {
            source.kind = Source::Address;
            source.address = address;
            return source;
        }
    }
    const QString& page = templatePage();
    if (page.isEmpty()) {
        return source;
    }
    source.kind = Source::TemplatePage;
    // The release notes follow the palette, as the standard preview's page does.
    source.html = ItemPreviewPage::withPageColours(page, ItemPreviewPage::defaultStyle());
    // Goes in after the colours, so withPageColours works on the template alone. The description
    // is inserted as HTML, not escaped.
    source.html.replace(QStringLiteral("<!-- NVLITEM_DESCRIPTION -->"), description);
    const NVLFeed* feed = item->feed();
    const NVLFeedChannelAttributes* channel = feed ? feed->channel() : nullptr;
    // Without a feed or channel the base stays empty.
    source.baseURL = channel ? channel->link() : QUrl();
    return source;
}

void NVLSparklePreviewController::loadPreview()
{
    const Source source = sourceForItem(item());
    switch (source.kind) {
    case Source::Nothing:
        // Loads an empty page so that the previous item's notes do not stay on screen.
        webView()->loadPageString(QString());
        break;
    case Source::Address:
        webView()->loadAddress(source.address);
        break;
    case Source::TemplatePage:
        webView()->loadPageString(source.html, source.baseURL);
        break;
    case Source::Error:
        webView()->showError(source.error);
        break;
    }
}

void NVLSparklePreviewController::reload()
{
    if (!webView()) {
        return;
    }
    // A hidden preview only notes that it is out of date and loads when it is next shown.
    if (!isVisible()) {
        setNeedsLoad();
        return;
    }
    // Both tests are needed. A template page whose base is the channel link also has a shown
    // address beginning with http, and the item may have changed its source since the page was
    // loaded.
    if (webView()->shownURL().scheme().startsWith(QLatin1String("http")) &&
        sourceForItem(item()).kind == Source::Address) {
        webView()->reloadFromOrigin();
    } else {
        loadPreview();
    }
}

QStringList NVLSparklePreviewController::observedKeyPaths() const
{
    // The last path brings the preview back after the feed is published; the others follow edits
    // of the item.
    return {QStringLiteral("descriptionText"), QStringLiteral("sparkleAttributes.releaseNotesLink"),
            QStringLiteral("feed.publishingSettings.dateLastPublished")};
}
