/*
 * Draws a sample line that names a font and its size, set in that font, and opens a font dialog on
 * a click or key press. The name and size are stored apart, and previewFont turns them into a
 * usable font for painting, sizing and the dialog. A font chosen in the dialog goes back through
 * setPreviewFont before didChangeFont is emitted; the setters alone emit nothing.
 */
#include "editors/NVLFontPreviewView.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

NVLFontPreviewView::NVLFontPreviewView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPreviewFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setToolTip(tr("Click to choose the font"));
}

void NVLFontPreviewView::setFontName(const QString& name)
{
    m_fontName = name;
    setAccessibleName(sampleText());
    updateGeometry();
    update();
}

void NVLFontPreviewView::setFontSize(double size)
{
    m_fontSize = size;
    setAccessibleName(sampleText());
    updateGeometry();
    update();
}

void NVLFontPreviewView::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void NVLFontPreviewView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

QFont NVLFontPreviewView::previewFont() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // An empty or uninstalled family leaves the system's general font in place, while m_fontName
    // keeps the name it was given.
    if (!m_fontName.isEmpty() && QFontDatabase::hasFamily(m_fontName)) {
        font.setFamily(m_fontName);
    }
    font.setPointSizeF(m_fontSize > 0 ? m_fontSize : 12.0);
    return font;
}

void NVLFontPreviewView::setPreviewFont(const QFont& font)
{
    m_fontName = font.family();
    // A font sized in pixels has a point size of -1 and is stored as 12.
    m_fontSize = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    setAccessibleName(sampleText());
    updateGeometry();
    update();
}

QString NVLFontPreviewView::sampleText() const
{
    return QStringLiteral("%1 %2").arg(previewFont().family()).arg(m_fontSize, 0, 'f', 1);
}

void NVLFontPreviewView::showFontPanel()
{
    // Built on first use and then reused; open() returns at once, so the choice arrives by signal.
    if (!m_dialog) {
        m_dialog = new QFontDialog(window());
        m_dialog->setObjectName(QStringLiteral("fontDialog"));
        m_dialog->setWindowModality(Qt::WindowModal);
        connect(m_dialog, &QFontDialog::fontSelected, this, [this](const QFont& font) {
            setPreviewFont(font);
            Q_EMIT didChangeFont(previewFont());
        });
    }
    // Set on each opening, since the setters may have changed the font in the meantime.
    m_dialog->setCurrentFont(previewFont());
    m_dialog->open();
}

QSize NVLFontPreviewView::sizeHint() const
{
    const QFontMetrics metrics(previewFont());
    // At this width paintEvent has 14 pixels to spare before it shortens the text: 24 less 2 for
    // the inset and 8 for the margin.
    return {metrics.horizontalAdvance(sampleText()) + 24, metrics.height() + 12};
}

void NVLFontPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Plain white, like an unset colour, gives way to the palette, so the view follows a dark
    // theme; black text does the same below.
    const QColor background = !m_backgroundColor.isValid() || m_backgroundColor == QColor(Qt::white)
                                  ? palette().color(QPalette::Base)
                                  : m_backgroundColor;
    const QColor text =
        !m_textColor.isValid() || m_textColor == QColor(Qt::black) ? palette().color(QPalette::Text) : m_textColor;
    const QRectF bounds = rect();
    QPainterPath fill;
    fill.addRoundedRect(bounds, 3.0, 3.0);
    painter.fillPath(fill, background);
    painter.setPen(QPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid), 1.0));
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 3.0, 3.0);

    const QFont font = previewFont();
    painter.setFont(font);
    painter.setPen(text);
    const QFontMetrics metrics(font);
    const QRectF inset = bounds.adjusted(1, 1, -1, -1);
    const int textHeight = metrics.height();
    // Centred, then moved up to a whole pixel: in a widget 30 high with text 17 high, 1 + 14 - 8.5
    // = 6.5 becomes 6.
    const QRectF textRect(inset.x(), std::floor(inset.y() + inset.height() / 2 - textHeight / 2.0), inset.width(),
                          textHeight);
    const QString sample = metrics.elidedText(sampleText(), Qt::ElideMiddle, int(inset.width()) - 8);
    painter.drawText(textRect, Qt::AlignCenter, sample);
}

void NVLFontPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging out of the view before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        showFontPanel();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NVLFontPreviewView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        showFontPanel();
        return;
    }
    QWidget::keyPressEvent(event);
}
