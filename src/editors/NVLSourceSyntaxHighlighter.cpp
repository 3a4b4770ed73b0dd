#include "editors/NVLSourceSyntaxHighlighter.h"

#include <QTextDocument>

NVLSourceSyntaxHighlighter::NVLSourceSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
}

void NVLSourceSyntaxHighlighter::setEnabled(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        rehighlight();
    }
}

void NVLSourceSyntaxHighlighter::setUseMarkdown(bool useMarkdown)
{
    if (m_useMarkdown != useMarkdown) {
        m_useMarkdown = useMarkdown;
        rehighlight();
    }
}

void NVLSourceSyntaxHighlighter::setColors(const Colors& colors)
{
    m_colors = colors;
    rehighlight();
}

void NVLSourceSyntaxHighlighter::highlightBlock(const QString& text)
{
    const bool hasNextBlock = currentBlock().next().isValid();
    const SourceColoring::BlockColoring coloring =
        SourceColoring::colourBlock(text, previousBlockState(), hasNextBlock, m_useMarkdown);
    auto* data = new NVLSourceBlockData;
    data->markup = coloring.markup;
    data->markdownImages = coloring.markdownImages;
    data->markdownLinks = coloring.markdownLinks;
    setCurrentBlockUserData(data);
    // The state goes on to the next block even while the colours are off, so that turning them
    // on again starts from exact states.
    setCurrentBlockState(coloring.stateOut);
    if (!m_enabled) {
        return;
    }
    if (m_colors.text.isValid()) {
        QTextCharFormat base;
        base.setForeground(m_colors.text);
        setFormat(0, int(text.size()), base);
    }
    for (const SourceColoring::Run& run : coloring.runs) {
        QTextCharFormat format;
        switch (run.kind) {
        case SourceColoring::Kind::Tag:
            format.setForeground(m_colors.tags);
            break;
        case SourceColoring::Kind::Attribute:
            format.setForeground(m_colors.attributes);
            break;
        case SourceColoring::Kind::Value:
            format.setForeground(m_colors.values);
            break;
        case SourceColoring::Kind::Text:
            format.setForeground(m_colors.text);
            break;
        }
        setFormat(int(run.location), int(run.length), format);
    }
}
