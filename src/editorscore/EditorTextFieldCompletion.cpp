/*
 * Filters the candidates down to those that continue the field's text and cuts each to the part
 * that replaces the partial word; a separate check tells whether a keystroke starts the delay.
 */
#include "editorscore/EditorTextFieldCompletion.h"

namespace EditorTextFieldCompletion {

QStringList entries(const QString& text, qsizetype partialWordLength, const QStringList& candidates)
{
    const qsizetype length = text.size();
    const qsizetype start = std::max<qsizetype>(0, length - std::clamp<qsizetype>(partialWordLength, 0, length));
    QStringList list;
    for (const QString& candidate : candidates) {
        if (candidate.size() <= length || QStringView(candidate).left(length).compare(text, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // For the text "New Yo" and a partial word of 2, start is 4, so "New York" is offered as
        // "York".
        const QString entry = candidate.mid(start);
        if (!list.contains(entry)) {
            list.append(entry);
        }
    }
    return list;
}

bool keystrokeSchedulesCompletion(bool offersCompletions, qsizetype selectionEnd, qsizetype textLength)
{
    return offersCompletions && selectionEnd >= textLength;
}

} // namespace EditorTextFieldCompletion
