/*
 * Works out what the item window shows and asks around its form: title texts, the answer to an
 * editing mode change, the preview type and the frame of a new window. The title is built in two
 * steps, with the result of windowSubtitle passed to windowTitle. A mode change goes through
 * modeChange, which may call for one of the two conversion questions. Only
 * clearMarkdownDescriptions touches the store; the rest computes its results from arguments and
 * model values.
 */
#include "itemeditorcore/ItemWindowChrome.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace ItemWindowChrome {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemWindowChrome", text);
}

} // namespace

QString windowSubtitle(bool hasUnsavedChanges, bool isDraft, bool draftSavedFirstTime)
{
    if (!hasUnsavedChanges) {
        return isDraft ? tr("Draft") : QString();
    }
    if (!isDraft) {
        return tr("Edited");
    }
    // A draft nobody has saved yet is just a draft, however much is typed into it.
    return draftSavedFirstTime ? tr("Edited (Draft)") : tr("Draft");
}

QString windowTitle(const QString& itemTitle, const QString& subtitle)
{
    const QString title = itemTitle.isEmpty() ? tr("Untitled") : itemTitle;
    if (subtitle.isEmpty()) {
        // Qt replaces "[*]" with its modified mark while the window is flagged as modified and
        // hides it otherwise, so both forms of the title need it.
        return title + QStringLiteral("[*]");
    }
    // Both values go into one arg call, so a title that itself contains "%2" is not filled in with
    // the subtitle.
    return tr("%1 — %2").arg(title, subtitle) + QStringLiteral("[*]");
}

ModeChange modeChange(int currentMode, int newMode, bool descriptionIsEmpty)
{
    // Comes first, so that choosing the current mode again neither asks nor clears anything.
    if (currentMode == newMode) {
        return ModeChange::Nothing;
    }
    // Only the modes 3 (rich text) and 2 (Markdown) ask, and only when there is a description to
    // lose. From mode 3 to mode 1 the answer is Switch even with a text.
    if (!descriptionIsEmpty && newMode == 3) {
        return ModeChange::AskToConvertRichText;
    }
    if (!descriptionIsEmpty && newMode == 2) {
        return ModeChange::AskToConvertMarkdown;
    }
    return ModeChange::Switch;
}

ConversionQuestion convertToMarkdownQuestion()
{
    // The last value is the mode to set after a yes; it has to match the mode for which modeChange
    // returns AskToConvertMarkdown.
    return {QStringLiteral("convertToMarkdownAlert"),
            tr("Are you sure you want to convert the Description to Markdown?"),
            tr("Any features not supported by Markdown will be lost."), 2};
}

ConversionQuestion convertToRichTextQuestion()
{
    return {QStringLiteral("convertToRichTextAlert"),
            tr("Are you sure you want to convert the Description to rich text?"),
            tr("Any features not supported by the rich text editor will be lost."), 3};
}

QStringList conversionButtons()
{
    return {tr("Convert"), tr("Cancel")};
}

QList<int> availablePreviewTypes(const NVLFeedItem* item)
{
    // The standard preview is in the list from the start, so the list is never empty, even without
    // an item, feed or settings.
    QList<int> types{NVLFeedSettings::StandardPreview};
    const NVLFeed* feed = item ? item->feed() : nullptr;
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (!settings) {
        return types;
    }
    if (settings->usePodcastsExtension()) {
        types.append(NVLFeedSettings::PodcastPreview);
    }
    if (settings->useSparkleExtension()) {
        types.append(NVLFeedSettings::AppcastPreview);
    }
    return types;
}

int effectivePreviewType(const NVLFeedItem* item)
{
    const NVLFeed* feed = item ? item->feed() : nullptr;
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (!settings) {
        return NVLFeedSettings::StandardPreview;
    }
    const int preferred = int(settings->preferredPreviewType());
    // The stored preference counts only while the feed still offers that type. A preferred podcast
    // preview is passed over once the podcast extension is turned off, and the feed's default type
    // is used.
    if (preferred != NVLFeedSettings::DefaultPreview && availablePreviewTypes(item).contains(preferred)) {
        return preferred;
    }
    return int(settings->defaultPreviewType());
}

nvl::Result<int> clearMarkdownDescriptions(NVLFeed* feed)
{
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    if (!context) {
        return 0;
    }
    // The predicate picks the items of this feed that hold a Markdown text, so the size of the
    // result is also the number of items cleared.
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    request.setPredicate(
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(feed)) &&
        nvl::Predicate::notEqual(QStringLiteral("markdownDescriptionText"), QVariant()));
    const auto holding = context->fetch(request);
    if (!holding) {
        // A failed fetch returns its error before anything has been written, whereas a missing
        // feed or context counts as zero items cleared.
        return nvl::Unexpected(holding.error());
    }
    for (nvl::ManagedObject* object : *holding) {
        (void)object->setValue(QStringLiteral("markdownDescriptionText"), QVariant());
    }
    return int(holding->size());
}

QRect cascadedFrame(const QRect& previous, const QSize& size, const QRect& screen)
{
    // The size is cut to the screen first, which guarantees that the last fallback below fits.
    const QSize fitting = size.boundedTo(screen.size());
    QRect frame(previous.topLeft() + QPoint(CascadeStep, CascadeStep), fitting);
    // The whole frame has to fit. On a 1920 by 1080 screen at 0,0, an 800 by 600 window after one
    // at 1110,200 would start at 1134 and pass the right edge, so it moves to 24,24.
    if (!screen.contains(frame)) {
        frame.moveTopLeft(screen.topLeft() + QPoint(CascadeStep, CascadeStep));
        // A window nearly as large as the screen does not fit one step in either: 1910 wide at 24
        // passes the edge of a 1920 screen, so it goes to the corner itself.
        if (!screen.contains(frame)) {
            frame.moveTopLeft(screen.topLeft());
        }
    }
    return frame;
}

} // namespace ItemWindowChrome
