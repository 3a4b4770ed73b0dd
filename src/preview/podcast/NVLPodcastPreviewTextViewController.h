#pragma once

#include <QColor>
#include <QWidget>

class NVLStackViewTextView;
class QTextDocument;

// The notes or the summary of the podcast page: a self-sizing text view, read-only but
// selectable, 17 pixels in from the leading edge and at most 540 wide. Each item's text arrives
// in a new document that replaces the shown one (the view stays). Links open in the default
// browser (web and mail addresses only) under the pointing hand.
class NVLPodcastPreviewTextViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLPodcastPreviewTextViewController(QWidget* parent = nullptr);

    NVLStackViewTextView* textView() const { return m_textView; }
    // A new empty document set up as the view shows it (margins, font, wrapping) and kept unlaid-out,
    // so that the text is laid out once, when the view takes it at its width.
    QTextDocument* newDocument() const;
    // The view's link colour (the page's tint) over the links of a filled document, as a text
    // view's link attributes would draw them.
    static void applyLinkColor(QTextDocument* document, const QColor& color);
    // Shows the document (the view takes it) and lays it out at once, so that the column knows
    // the final height.
    void showDocument(QTextDocument* document);
    // Lays the whole text out now.
    void ensureTextLaidOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();

    NVLStackViewTextView* m_textView;
};
