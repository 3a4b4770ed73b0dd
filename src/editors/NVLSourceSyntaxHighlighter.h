#pragma once

#include "editorscore/SourceColoring.h"

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>

// What the colouring learnt of one block: the markup spelling skips and the Markdown images and
// links a double click selects.
class NVLSourceBlockData final : public QTextBlockUserData {
public:
    QList<SourceColoring::Range> markup;
    QList<SourceColoring::Range> markdownImages;
    QList<SourceColoring::Range> markdownLinks;
};

// Colours the source editor's HTML (and Markdown) block by block through the layout, so colours
// never enter the document, its undo or its text.
class NVLSourceSyntaxHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    struct Colors {
        QColor text;
        QColor tags;
        QColor attributes;
        QColor values;
    };

    explicit NVLSourceSyntaxHighlighter(QTextDocument* document);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool useMarkdown() const { return m_useMarkdown; }
    void setUseMarkdown(bool useMarkdown);
    const Colors& colors() const { return m_colors; }
    void setColors(const Colors& colors);

protected:
    void highlightBlock(const QString& text) override;

private:
    bool m_enabled = false;
    bool m_useMarkdown = false;
    Colors m_colors;
};
