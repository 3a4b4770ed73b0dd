#pragma once

#include <QProxyStyle>

// The application's style, with scroll bars painted in bands of 64 device rows. Qt's raster engine
// hands every gradient or translucent fill taller than about 96 rows to its thread pool and waits
// for it: a full-height scroll bar cost more than a millisecond of waking threads at each repaint
// (preview_bench_podcast). The bands are copied into place one to one, so the pixels are the
// same; a bar that does not cover its rectangle is painted whole, as the style paints it.
class BandedScrollBarStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Null when the application's style cannot be made afresh (one not known to QStyleFactory):
    // any other base would change the look.
    static BandedScrollBarStyle* forApplicationStyle(QObject* parent);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    BandedScrollBarStyle(QStyle* base, QObject* parent);
};
