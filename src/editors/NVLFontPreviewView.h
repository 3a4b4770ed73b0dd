#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <QFontDialog>

// A sample of one editor font: the font's family and size ("DejaVu Sans 14.0") drawn in that font,
// centred in a rounded box, the middle of a long name elided. A click (or showFontPanel) opens the
// font dialog, window-modal; a font chosen there is shown and reported through didChangeFont.
class NVLFontPreviewView final : public QWidget {
    Q_OBJECT

public:
    explicit NVLFontPreviewView(QWidget* parent = nullptr);

    QString fontName() const { return m_fontName; }
    void setFontName(const QString& name);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    // Stored black stands for the palette's text colour, stored white for its base (so a sample
    // follows a dark desktop); an invalid colour is the palette's too.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    // The family at the size; a family that is not installed gives the desktop's font at the size
    // (at 12 points without a size).
    QFont previewFont() const;
    void setPreviewFont(const QFont& font);
    // "Family 14.0", as drawn.
    QString sampleText() const;

    // Opens the font dialog on the current font; the dialog is made once and reused.
    void showFontPanel();
    QFontDialog* fontDialog() const { return m_dialog; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void didChangeFont(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_fontName;
    double m_fontSize = 12.0;
    QColor m_textColor;
    QColor m_backgroundColor;
    QPointer<QFontDialog> m_dialog;
};
