#pragma once

#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

class QTextDocument;

// How the rich-text editor lays out and draws its pictures in place of Qt's own image handler: a
// picture wider than its column is shown scaled down proportionally to the column's width (Qt
// would clamp the width and keep the height), for display only; the stored width and height stay
// what the HTML gave.
class RichTextImageHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit RichTextImageHandler(QObject* parent = nullptr);

    // Takes over the pictures of the document's layout.
    static void install(QTextDocument& document, RichTextImageHandler* handler);

    // The size shown: the picture's size (the width and height of its format where given, one of
    // them keeping the picture's shape), scaled down to the available width where wider.
    static QSizeF shownSize(const QSizeF& natural, qreal availableWidth);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rectangle, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;
};
