#pragma once

// A generated description for the rich-text editor's benchmarks: paragraphs with line breaks,
// links with title, target and rel, lists, headings, bold, italic, struck and underlined words,
// entities, inline images given as data URLs, and dividers. Shared by the benchmarks that import,
// show or re-render rich text, so that their figures speak of the same text.
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QString>

#include <algorithm>

namespace RichTextBench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Milliseconds one call of work takes.
template <class Work>
double milliseconds(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

inline QString dataURLImage()
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// A body fragment of at least `size` UTF-16 code units, built from one repeated section whose
// links and images differ by their number.
inline QString description(qsizetype size)
{
    const QString image = dataURLImage();
    QString text;
    text.reserve(size + 4096);
    for (int section = 0; text.size() < size; ++section) {
        const QString n = QString::number(section);
        text += QStringLiteral("<h2>Harbour notes, part ") + n + QStringLiteral("</h2>\n");
        text += QStringLiteral("<p>The harbour opens at <strong>six</strong> in the morning; ferries leave from "
                               "<a href=\"https://harbour.example/ferries?day=") +
                n +
                QStringLiteral("&amp;pier=2\" title=\"Timetable &quot;summer&quot;\" target=\"_blank\" "
                               "rel=\"nofollow\">pier two</a> every hour.<br>The last one leaves at <em>ten</em>, "
                               "<del>nine</del> on <u>Sundays</u> &amp; holidays &mdash; fares &euro;&nbsp;4.</p>\n");
        text += QStringLiteral("<ul><li>Tickets on board</li><li>Bicycles <b>free</b>, dogs <i>welcome</i></li>"
                               "<li>Cafe on <a href=\"https://harbour.example/cafe\">deck</a></li></ul>\n");
        text += QStringLiteral("<p><img src=\"") + image + QStringLiteral("\" alt=\"Pier ") + n +
                QStringLiteral("\" width=\"12\" height=\"8\"> A view of the pier at dawn, with gulls.</p>\n");
        text += QStringLiteral("<ol><li>Buy a ticket</li><li>Board</li></ol>\n<hr>\n");
    }
    return text;
}

} // namespace RichTextBench
