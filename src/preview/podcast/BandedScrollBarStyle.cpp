#include "preview/podcast/BandedScrollBarStyle.h"

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// Qt splits a fill of 96 rows or more between threads; 64 keeps clear of that.
constexpr int BandDeviceRows = 64;

bool isOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

BandedScrollBarStyle::BandedScrollBarStyle(QStyle* base, QObject* parent) : QProxyStyle(base)
{
    setParent(parent);
}

// A fresh instance of the application's style: a proxy owns its base, and the application's own
// style must stay the application's.
BandedScrollBarStyle* BandedScrollBarStyle::forApplicationStyle(QObject* parent)
{
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    return base ? new BandedScrollBarStyle(base, parent) : nullptr;
}

void BandedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const
{
    const QRect whole = option->rect;
    // The style sets clips of its own, so each band is painted on a picture of its own and copied:
    // the same pixels only where the copy is one to one and the bar covers its rectangle. A widget
    // painted into a sharper picture than its screen's is painted whole: the style draws its
    // arrows at the widget's scale.
    const QTransform device = painter->deviceTransform();
    const qreal ratio = device.m22();
    const QPointF origin = device.map(QPointF(whole.topLeft()));
    const bool copiesExactly = painter->worldTransform().type() <= QTransform::TxTranslate &&
                               device.type() <= QTransform::TxScale && device.m11() == ratio &&
                               painter->device() != nullptr && painter->device()->devicePixelRatio() == ratio &&
                               origin == origin.toPoint() && painter->opacity() == 1.0 &&
                               painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    if (control != CC_ScrollBar || !copiesExactly || whole.height() * ratio <= BandDeviceRows) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const int width = int(std::ceil(whole.width() * ratio));
    const int height = int(std::ceil(whole.height() * ratio));
    QList<std::pair<int, QImage>> bands;
    for (int top = 0; top < height; top += BandDeviceRows) {
        QImage band(width, std::min(BandDeviceRows, height - top), QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        band.fill(Qt::transparent);
        QPainter bandPainter(&band);
        bandPainter.translate(-whole.left(), -whole.top() - top / ratio);
        QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
        bandPainter.end();
        if (!isOpaque(band)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        bands.append({top, std::move(band)});
    }
    for (const auto& [top, band] : std::as_const(bands)) {
        painter->drawImage(QPointF(whole.left(), whole.top() + top / ratio), band);
    }
}
