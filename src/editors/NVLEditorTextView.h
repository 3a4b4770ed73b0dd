#pragma once

#include "editorscore/EditorTextViewHeight.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <functional>

class QAbstractScrollArea;
class QPalette;
class QScrollArea;
class QTextDocument;

// What both description editors share (Qt gives QPlainTextEdit and QTextEdit no common base, so
// each editor owns one): the height that grows with the text inside the form's scroll area, with
// overscroll or fill below it, page up in that scroll area, the one-shot scroll of the selection
// after the next layout, and the two signals the format bar follows.
class NVLEditorTextView final : public QObject {
    Q_OBJECT

public:
    // The editor shows the document; insets are the text's margins inside it.
    NVLEditorTextView(QAbstractScrollArea* editor, QTextDocument* document, double insetWidth, double insetHeight);

    // The editor shows another document (a rich editor's import makes a new one).
    void setDocument(QTextDocument* document);

    bool isOverscrollEnabled() const { return m_overscrollEnabled; }
    void setOverscrollEnabled(bool enabled);
    bool forceOverscrollWhenNotFirstResponder() const { return m_forceOverscroll; }
    void setForceOverscrollWhenNotFirstResponder(bool force);
    bool fillRemainingScrollViewHeight() const { return m_fill; }
    void setFillRemainingScrollViewHeight(bool fill);
    void setScrollSelectedRangeToVisibleOnLayoutDidEnd(bool scroll) { m_scrollSelectionOnLayout = scroll; }
    bool scrollSelectedRangeToVisibleOnLayoutDidEnd() const { return m_scrollSelectionOnLayout; }
    // The editor is focused, or overscroll is forced.
    bool shouldUseOverscroll() const;

    // The editor takes the text's height (the default); off, the editor's owner sizes it and the
    // text scrolls inside.
    bool growsWithText() const { return m_growsWithText; }
    void setGrowsWithText(bool grows);

    // The laid-out text's height after the last layout.
    double textHeight() const { return std::max(m_blocks.total(), m_lowestObjectBottom); }
    // The bottom of the lowest thing drawn beside the text (a floating image), which the height
    // takes in when it lies below the last line; the editor sets it after each layout.
    void setLowestObjectBottom(double bottom);
    double intrinsicHeight() const;
    // Lays every block out again (after a change of width or font) and resizes.
    void relayout();
    // Scrolls the enclosing scroll area up one page less one line step.
    void scrollPageUp();

    // The editor's selection or typing attributes changed: both update signals go out.
    void selectionDidChange();
    // Where the caret is, in the editor's coordinates (for the scroll after layout).
    void setCaretRectangle(std::function<QRect()> caretRectangle) { m_caretRectangle = std::move(caretRectangle); }

    // Dark when the palette's window text is lighter than its window (Qt 6.4 has no colour-scheme
    // query).
    static bool isDarkAppearance(const QPalette& palette);

Q_SIGNALS:
    // The selection or the typing attributes changed.
    void updateFontPanel();
    void updateRuler();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void documentDidChange(int position, int charsRemoved, int charsAdded);
    void updateHeight();
    QList<double> blockHeights(int first, int last) const;
    QScrollArea* enclosingScrollArea() const;

    QAbstractScrollArea* m_editor;
    QPointer<QTextDocument> m_document;
    double m_insetWidth;
    double m_insetHeight;
    double m_lowestObjectBottom = 0;
    bool m_overscrollEnabled = false;
    bool m_growsWithText = true;
    bool m_forceOverscroll = false;
    bool m_fill = false;
    bool m_scrollSelectionOnLayout = false;
    int m_width = -1;
    EditorTextViewHeight::BlockHeights m_blocks;
    std::function<QRect()> m_caretRectangle;
    mutable QPointer<QWidget> m_watchedViewport;
};
