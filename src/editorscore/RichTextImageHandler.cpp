/*
 * Sizes and paints the inline pictures of a QTextDocument, scaling them down to the width their
 * paragraph leaves. Once installed on a layout, intrinsicSize is asked for the space to reserve
 * and drawObject paints into the rectangle that results. Both look the picture up in the
 * document's resources by the format's name, so the handler itself keeps no state.
 */
#include "editorscore/RichTextImageHandler.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

namespace {

// The exact stored type is tested, so a resource of another type, such as raw bytes, gives a null
// image just as a missing one does.
QImage resourceImage(const QTextDocument& document, const QTextImageFormat& format)
{
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (resource.canConvert<QImage>() && resource.metaType().id() == QMetaType::QImage) {
        return resource.value<QImage>();
    }
    if (resource.metaType().id() == QMetaType::QPixmap) {
        return resource.value<QPixmap>().toImage();
    }
    return QImage();
}

// The picture's own size, as Qt's handler takes it: the format's width and height where given
// (one of them keeps the picture's shape), else the picture's.
QSizeF naturalSize(const QImage& image, const QTextImageFormat& format)
{
    const bool hasWidth = format.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = format.hasProperty(QTextFormat::ImageHeight);
    // A picture without an image still takes 16 by 16 unless the format says otherwise.
    const QSizeF own = image.isNull() ? QSizeF(16, 16) : QSizeF(image.size());
    if (hasWidth && hasHeight) {
        return QSizeF(format.width(), format.height());
    }
    if (hasWidth) {
        // A 200 by 100 picture with only a width of 50 becomes 50 by 25. The test on the own width
        // guards the division.
        return QSizeF(format.width(), own.width() > 0 ? format.width() * own.height() / own.width() : own.height());
    }
    if (hasHeight) {
        return QSizeF(own.height() > 0 ? format.height() * own.width() / own.height() : own.width(), format.height());
    }
    return own;
}

// The width the picture's paragraph leaves for it.
qreal availableWidth(const QTextDocument& document, int position)
{
    qreal width = document.textWidth();
    // Zero means that no width limits the picture, as in a document without a text width;
    // shownSize then returns the natural size.
    if (width <= 0) {
        return 0;
    }
    const QTextFrameFormat root = document.rootFrame()->frameFormat();
    width -= root.leftMargin() + root.rightMargin() + 2 * root.padding() + 2 * root.border();
    const QTextBlock block = document.findBlock(position);
    const QTextBlockFormat paragraph = block.blockFormat();
    // A negative text indent is counted as 0, so a hanging first line does not widen the space.
    width -= paragraph.leftMargin() + paragraph.rightMargin() + paragraph.indent() * document.indentWidth() +
             std::max<qreal>(0, paragraph.textIndent());
    if (const QTextList* list = block.textList()) {
        width -= list->format().indent() * document.indentWidth();
    }
    // At least 1, so a column used up by its margins is not mistaken for the unlimited case.
    return std::max<qreal>(1, width);
}

} // namespace

RichTextImageHandler::RichTextImageHandler(QObject* parent) : QObject(parent)
{
}

// The registration sits on the current layout, so a layout set later needs its own. The layout
// takes no ownership of the handler.
void RichTextImageHandler::install(QTextDocument& document, RichTextImageHandler* handler)
{
    document.documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
}

// An 800 by 600 picture in a width of 400 is shown at 400 by 300. Smaller pictures are never
// enlarged.
QSizeF RichTextImageHandler::shownSize(const QSizeF& natural, qreal availableWidth)
{
    if (availableWidth <= 0 || natural.width() <= availableWidth || natural.width() <= 0) {
        return natural;
    }
    return QSizeF(availableWidth, natural.height() * availableWidth / natural.width());
}

QSizeF RichTextImageHandler::intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    return shownSize(naturalSize(resourceImage(*document, image), image),
                     availableWidth(*document, positionInDocument));
}

void RichTextImageHandler::drawObject(QPainter* painter, const QRectF& rectangle, QTextDocument* document,
                                      int positionInDocument, const QTextFormat& format)
{
    Q_UNUSED(positionInDocument);
    const QImage image = resourceImage(*document, format.toImageFormat());
    // Paints nothing, though intrinsicSize has still reserved the space.
    if (image.isNull()) {
        return;
    }
    // Saved and restored so that the smoothing hint does not carry over to whatever is painted
    // next.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rectangle, image);
    painter->restore();
}
