#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QRect>
#include <QString>

class NVLFeed;
class NVLFeedItem;

// What the item window decides around its form: the subtitle, the editing-mode change and its
// questions, the preview types an item offers, and the Markdown texts a mode change clears.
namespace ItemWindowChrome {

// "Draft", "Edited", "Edited (Draft)" or nothing.
QString windowSubtitle(bool hasUnsavedChanges, bool isDraft, bool draftSavedFirstTime);
// The window's title: the item's title (or "Untitled"), the subtitle, and Qt's modified mark.
QString windowTitle(const QString& itemTitle, const QString& subtitle);

// What choosing an editing mode does.
enum class ModeChange {
    Nothing, // the feed is in that mode already
    Switch,  // set the mode and clear the feed's Markdown texts
    AskToConvertMarkdown,
    AskToConvertRichText,
};
ModeChange modeChange(int currentMode, int newMode, bool descriptionIsEmpty);

struct ConversionQuestion {
    QString name;
    QString message;
    QString informativeText;
    int mode = 0;
};
ConversionQuestion convertToMarkdownQuestion();
ConversionQuestion convertToRichTextQuestion();
// The buttons of both questions: "Convert" (the first), "Cancel".
QStringList conversionButtons();

// The preview types (1 standard, 2 podcast, 3 appcast) the item's feed offers, and the one shown.
QList<int> availablePreviewTypes(const NVLFeedItem* item);
int effectivePreviewType(const NVLFeedItem* item);

// Sets markdownDescriptionText to nothing on the items of the feed that hold one (only those: the
// others need no write, and a synced library no upload). Answers how many were cleared.
nvl::Result<int> clearMarkdownDescriptions(NVLFeed* feed);

// How far each new window stands below and right of the one opened before it.
inline constexpr int CascadeStep = 24;
// A new window of the size, one step down and right of the previous window's frame; back at the
// screen's top left once it would leave the screen, and never larger than the screen.
QRect cascadedFrame(const QRect& previous, const QSize& size, const QRect& screen);

} // namespace ItemWindowChrome
