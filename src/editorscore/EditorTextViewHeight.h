#pragma once

#include <QList>
#include <QRectF>

// The arithmetic of the description editors' self-sizing height: an editor has no scroll bars of
// its own, it grows with its text inside the form's scroll area.
namespace EditorTextViewHeight {

struct Inputs {
    double minimumHeight = 20.0;
    // The laid-out text's height.
    double textHeight = 0;
    // The text container's inset, above and below alike.
    double insetHeight = 0;
    // Overscroll: extra height below the text while the editor is focused (or forced).
    bool useOverscroll = false;
    // Without overscroll: at least as tall as the rest of the scroll area.
    bool fillRemainingHeight = false;
    // The editor's frame in the scroll area's coordinates (overscroll) and its top in the scrolled
    // content's (fill); the scroll area's frame and its vertical line step. No scroll area: null.
    QRectF frameInScrollView;
    double topInContent = 0;
    bool hasScrollView = false;
    QRectF scrollViewFrame;
    double verticalLineScroll = 0;
    // The font's point size, ascender and (negative) descender: one line at least.
    double fontPointSize = 0;
    double ascender = 0;
    double descender = 0;
};

double intrinsicHeight(const Inputs& inputs);

// Page up: the content's new top, one page less one line step up, never above the top.
double pageUpOrigin(double visibleTop, double visibleHeight, double verticalLineScroll);

// The laid-out heights of a document's blocks and their sum, changed per edited block: a
// keystroke costs the blocks it touched, never a pass over every block.
class BlockHeights final {
public:
    // The blocks from `first` on, `removed` of them before the change, are now `heights`.
    void replace(qsizetype first, qsizetype removed, const QList<double>& heights);
    void reset(const QList<double>& heights);
    double total() const { return m_total; }
    qsizetype count() const { return m_heights.size(); }

private:
    QList<double> m_heights;
    double m_total = 0;
};

} // namespace EditorTextViewHeight
