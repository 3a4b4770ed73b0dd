// Links and images edited in place in the rich-text editor: a click on a link or an image shows
// its popover, and the image-link sheet puts a link on an image.

#include "editors/NVLEditorRichTextImageLinkController.h"
#include "editors/NVLEditorRichTextImagePopoverController.h"
#include "editors/NVLEditorRichTextLinkPopoverController.h"
#include "editors/NVLEditorRichTextView.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/ExternalURL.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextLayout>

namespace {

// The distance between viewport and document coordinates: added to a point before a hit test,
// taken off a layout rectangle before it is returned. Scrolled down by 200, a click at y 10 lies
// at y 210 in the document.
QPointF scrollOffset(const QAbstractScrollArea& area)
{
    return {double(area.horizontalScrollBar()->value()), double(area.verticalScrollBar()->value())};
}

} // namespace

// Clips the range to each line of each block it touches and unites the pieces, so a range over
// several lines gives one rectangle around them all, in viewport coordinates. A length of 0 is
// measured as one character.
QRectF NVLEditorRichTextView::textRangeRect(int start, int length) const
{
    QRectF united;
    const int end = start + std::max(length, 1);
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout == nullptr) {
            continue;
        }
        const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
        const int from = std::max(start, block.position()) - block.position();
        // The block's length includes its separator, which has no place in a line. For a block at
        // 10 with length 6 and a range from 12 to 30, from is 2 and to is min(30, 15) - 10 = 5.
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const int lineStart = std::max(from, line.textStart());
            const int lineEnd = std::min(to, line.textStart() + line.textLength());
            // Lines outside the range are skipped. The exception serves a length of 0 at the end
            // of a block or in an empty one: no character is left to measure, both ends meet, and
            // the piece becomes one unit wide.
            if (lineStart >= lineEnd && !(length == 0 && lineStart == lineEnd && from == lineStart)) {
                continue;
            }
            // In right-to-left text the later position lies further left, hence the minimum and
            // the absolute width below.
            const double left = line.cursorToX(lineStart);
            const double right = line.cursorToX(lineEnd);
            const QRectF piece(blockRect.left() + std::min(left, right), blockRect.top() + line.y(),
                               std::max(1.0, std::abs(right - left)), line.height());
            // A piece is at least 1 wide, so the union is null only before the first one.
            united = united.isNull() ? piece : united.united(piece);
        }
    }
    return united.translated(-scrollOffset(*this));
}

// The rectangle is in viewport coordinates, so imageAt() can compare it with a click directly.
// There is none when no image stands at the position or its line is not laid out.
std::optional<QRectF> NVLEditorRichTextView::imageRect(int position) const
{
    if (!hasImageAt(position)) {
        return std::nullopt;
    }
    if (const std::optional<QRectF> floating = floatingImageRect(position)) {
        return floating;
    }
    // An inline picture stands on the line's base line, as wide as its glyph.
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout* layout = block.layout();
    const int offset = position - block.position();
    const QTextLine line = layout != nullptr ? layout->lineForTextPosition(offset) : QTextLine();
    if (!line.isValid()) {
        return std::nullopt;
    }
    QTextCursor cursor(document());
    // A cursor's charFormat() describes the character before it, so the image at position is read
    // from position + 1. The other format lookups here step one past their character for the same
    // reason.
    cursor.setPosition(position + 1);
    const QTextImageFormat format = cursor.charFormat().toImageFormat();
    // A format without a height falls back to the default side. The picture's top is the base line
    // less this height: block top 100, line y 20, ascent 50 and height 40 put it at 130.
    const double height = format.height() > 0 ? format.height() : NVLHTMLImageAttachment::defaultSide;
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const double left = line.cursorToX(offset);
    const double right = line.cursorToX(offset + 1);
    return QRectF(blockRect.left() + left, blockRect.top() + line.y() + line.ascent() - height, right - left, height)
        .translated(-scrollOffset(*this));
}

std::optional<int> NVLEditorRichTextView::imageAt(const QPointF& point) const
{
    if (const std::optional<int> floating = floatingImageAt(point)) {
        return floating;
    }
    // The hit is a place between characters: a click on the right half of an image at 7 can answer
    // 8, so the character before is tried too. A fuzzy hit also answers for points beside the
    // text, which the rectangle test then turns down.
    const int hit = document()->documentLayout()->hitTest(point + scrollOffset(*this), Qt::FuzzyHit);
    for (const int position : {hit, hit - 1}) {
        if (const std::optional<QRectF> rect = imageRect(position); rect && rect->contains(point)) {
            return position;
        }
    }
    return std::nullopt;
}

// Answers whether the click was taken by an image or a link. Images are tried first, so a linked
// picture gets the image popover and not the link one.
bool NVLEditorRichTextView::handleInPlaceClick(const QPointF& point)
{
    if (const std::optional<int> image = imageAt(point)) {
        clickedOnAttachmentAtIndex(*image);
        return true;
    }
    if (anchorAt(point.toPoint()).isEmpty()) {
        return false;
    }
    // An exact hit is -1 where no text lies under the point, so negative positions are skipped
    // before the link lookup.
    const int hit = document()->documentLayout()->hitTest(point + scrollOffset(*this), Qt::ExactHit);
    for (const int position : {hit, hit - 1}) {
        if (position >= 0 && linkRangeAt(position)) {
            clickedOnLink(position);
            return true;
        }
    }
    return false;
}

// Selects the whole link, whichever of its characters was clicked, and then shows a popover at it.
// The edit and remove handlers pass no range on, so they work from the view's state at that
// moment.
void NVLEditorRichTextView::clickedOnLink(int position)
{
    if (hasImageAt(position)) {
        // A linked image is edited as an image.
        clickedOnAttachmentAtIndex(position);
        return;
    }
    const std::optional<std::pair<int, int>> link = linkRangeAt(position);
    if (!link) {
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(link->first);
    cursor.setPosition(link->first + link->second, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    QTextCursor at(document());
    // One past the link's first character, whose address stands for the whole link.
    at.setPosition(link->first + 1);
    const QString href = at.charFormat().anchorHref();
    // Only one link popover is kept. Closing does not delete it, as the attribute is switched off
    // below, so the earlier one is deleted here. deleteLater() waits for the event loop, which
    // matters if this call came from one of its own handlers.
    if (m_linkPopover) {
        m_linkPopover->close();
        m_linkPopover->deleteLater();
    }
    auto* popover = new NVLEditorRichTextLinkPopoverController(this);
    popover->setAttribute(Qt::WA_DeleteOnClose, false);
    m_linkPopover = popover;
    popover->setDisplayURLString(href);
    const QUrl url(href);
    popover->setLinkURL(url);
    // The handlers run later, when the view may be gone; the guarded pointer is then null and they
    // do nothing.
    QPointer<NVLEditorRichTextView> self(this);
    // Outside addresses open through the one safe opener: web and mail at once, others after a
    // question.
    popover->setOpenLinkHandler([self, url] {
        if (self) {
            ExternalURL::open(url, self->window());
        }
    });
    popover->setEditLinkHandler([self] {
        if (self) {
            self->insertLink();
        }
    });
    popover->setRemoveLinkHandler([self] {
        if (self) {
            self->removeLink();
        }
    });
    // The rectangle is relative to the viewport, while the popover is given screen coordinates:
    // the corner is mapped and the size stays as it is.
    const QRectF rect = textRangeRect(link->first, link->second);
    popover->showRelativeToRect(QRect(viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize()));
}

// Selects the one image character and shows the popover for it. The selection is made before the
// attachment is read, because the same cursor, now standing just past the image, supplies the
// format.
void NVLEditorRichTextView::clickedOnAttachmentAtIndex(int position)
{
    if (!hasImageAt(position)) {
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
    if (!image) {
        return;
    }
    // An anchor without an address counts as no link, so the popover gets no handler for removing
    // one.
    const bool hasLink = cursor.charFormat().isAnchor() && !cursor.charFormat().anchorHref().isEmpty();
    if (m_imagePopover) {
        m_imagePopover->close();
        m_imagePopover->deleteLater();
    }
    auto* popover = new NVLEditorRichTextImagePopoverController(this);
    m_imagePopover = popover;
    popover->setDisplayURLString(image->imageURL().toString(QUrl::FullyEncoded));
    popover->setHasLink(hasLink);
    QPointer<NVLEditorRichTextView> self(this);
    popover->setEditImageHandler([self] {
        if (self) {
            self->insertImage();
        }
    });
    // The position is fixed when the popover opens. editImageLinkForAttachment() checks again that
    // an image stands there, as the text may have changed since.
    popover->setEditLinkHandler([self, position] {
        if (self) {
            self->editImageLinkForAttachment(position);
        }
    });
    if (hasLink) {
        popover->setRemoveLinkHandler([self] {
            if (self) {
                self->removeLink();
            }
        });
    }
    // A floating image anchors at the rectangle the layout gives the float, an inline one at its
    // glyph.
    const QRectF rect = imageRect(position).value_or(QRectF());
    popover->showRelativeToRect(QRect(viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize()));
}

// Works in two steps: the range, the present address and the new-window choice are gathered and
// given to the sheet, and the link is written only in the callback, once the sheet answers Saved.
// The controller is made on first use and kept for later calls.
void NVLEditorRichTextView::editImageLinkForAttachment(int position)
{
    if (!hasImageAt(position) || isReadOnly()) {
        return;
    }
    if (m_imageLinkController == nullptr) {
        m_imageLinkController = new NVLEditorRichTextImageLinkController(this);
    }
    const nvl::UserDefaults& defaults = m_services.defaults;
    const QString defaultRel = defaults.stringForKey(SourceEditorRules::DefaultLinkRelAttributeKey);
    const QString defaultTarget = defaults.stringForKey(SourceEditorRules::DefaultLinkTargetKey);
    bool newWindow = defaultTarget == QLatin1String("_blank");
    // The range the link goes on: the image, or the whole link it already is in.
    int start = position;
    int length = 1;
    QUrl current;
    // With an image at 12 inside a link over 10 to 14, start becomes 10 and length 5. The new
    // address then goes on all five characters and does not split the link in two.
    if (const std::optional<std::pair<int, int>> link = linkRangeAt(position)) {
        start = link->first;
        length = link->second;
        QTextCursor at(document());
        at.setPosition(position + 1);
        current = QUrl(at.charFormat().anchorHref());
        const QVariantMap attributes = at.charFormat().property(RichTextProperty::LinkAttributes).toMap();
        if (attributes.value(RichTextProperty::TargetKey).toString() == QLatin1String("_blank")) {
            newWindow = true;
        }
    }
    QTextCursor range(document());
    range.setPosition(start);
    range.setPosition(start + length, QTextCursor::KeepAnchor);
    setTextCursor(range);
    QPointer<NVLEditorRichTextView> self(this);
    m_imageLinkController->showSheetOnWindow(
        this, current, newWindow, [self, start, length, position, defaultRel](int response) {
            // The callback runs after the sheet, with the positions taken when it opened, so the
            // conditions for editing are checked again before they are used.
            if (!self || response != NVLEditorRichTextImageLinkController::Saved || self->isReadOnly() ||
                !self->hasImageAt(position)) {
                return;
            }
            const NVLEditorRichTextImageLinkController* sheet = self->m_imageLinkController;
            const QUrl url = sheet->linkURL();
            if (url.isEmpty()) {
                return;
            }
            QTextCursor run(self->document());
            run.setPosition(start);
            run.setPosition(start + length, QTextCursor::KeepAnchor);
            // Only formats will change, so the range's present text is passed as the text it will
            // hold.
            if (!self->mayChange(start, length, run.selectedText())) {
                return;
            }
            const QString href = url.toString(QUrl::FullyEncoded);
            // This map replaces the earlier link's attributes as a whole: what is not put in here,
            // such as its title or an old rel, is gone afterwards.
            QVariantMap attributes{{RichTextProperty::HrefKey, href}};
            if (!defaultRel.isEmpty()) {
                attributes.insert(RichTextProperty::RelKey, defaultRel);
            }
            if (sheet->openInNewWindow()) {
                attributes.insert(RichTextProperty::TargetKey, QStringLiteral("_blank"));
            }
            // The edit block makes the changes one step for undo, however many characters the link
            // has.
            run.beginEditBlock();
            // Goes character by character because each keeps its own format: one format set over
            // the whole run would give the text the image's properties, or take them from the
            // image.
            for (int at = start; at < start + length; ++at) {
                QTextCursor piece(self->document());
                piece.setPosition(at);
                piece.setPosition(at + 1, QTextCursor::KeepAnchor);
                QTextCharFormat format = piece.charFormat();
                // Read before the attributes are replaced below. A tool tip equal to the old title
                // came with the link and goes; one that differs, say "Photo" beside the title
                // "Home", stays.
                const QString oldTitle = format.property(RichTextProperty::LinkAttributes)
                                             .toMap()
                                             .value(RichTextProperty::TitleKey)
                                             .toString();
                // The earlier link's title does not stay.
                if (!oldTitle.isEmpty() && format.toolTip() == oldTitle) {
                    format.clearProperty(QTextFormat::TextToolTip);
                }
                format.setAnchor(true);
                format.setAnchorHref(href);
                format.setProperty(RichTextProperty::LinkAttributes, attributes);
                piece.setCharFormat(format);
            }
            run.endEditBlock();
            if (self->undoManager()) {
                self->undoManager()->setActionName(tr("Link"));
            }
            QTextCursor image(self->document());
            // Read after the loop, so the attachment is built from the format that already carries
            // the new link.
            image.setPosition(position + 1);
            if (const std::optional<NVLHTMLImageAttachment> attachment =
                    NVLHTMLImageAttachment::fromFormat(image.charFormat())) {
                NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
                QStringList order;
                // A QVariantMap sorts by key, so the order in which the tag writes its attributes
                // is given explicitly. Target and rel are left out when they were not set above.
                for (const QString& key :
                     {RichTextProperty::HrefKey, RichTextProperty::TargetKey, RichTextProperty::RelKey}) {
                    if (attributes.contains(key)) {
                        tag.setAttribute(key, attributes.value(key));
                        order.append(key);
                    }
                }
                tag.setAttributeOrder(order);
                // The image's own HTML becomes the content of the link tag that is added to the
                // recent links.
                tag.setValue(attachment->HTMLString());
                NVLHTMLTag::addRecentLinkTag(tag, self->m_services.defaults);
            }
        });
}
