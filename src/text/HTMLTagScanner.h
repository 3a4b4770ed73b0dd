#pragma once

#include "text/StringExtensions.h"

#include <QString>

namespace nvl {

// Finds the tags of a fixed text as StringExtensions::nextTagFromIndex() does. Remembers its last searches, so
// that a scan whose start only moves forward costs time linear in the text, even when a "<" is never closed.
class HTMLTagScanner final {
public:
    explicit HTMLTagScanner(const QString& text) : m_text(text) {}

    // The tag at or after `index`, or a null string; `tagRange` receives its range.
    QString nextTag(qsizetype index, StringExtensions::Range* tagRange = nullptr);

    // Walks the tags from the start of the text: the text before each tag is appended to `output`, then
    // `visit(tag, range)` answers where the walk resumes (the tag's end, or later to skip more); the text after
    // the last tag is appended too.
    template <class Visit>
    void copyTextBetweenTags(QString& output, Visit visit)
    {
        qsizetype position = 0;
        StringExtensions::Range range;
        while (position < m_text.size()) {
            const QString tag = nextTag(position, &range);
            if (tag.isNull()) {
                break;
            }
            output += QStringView(m_text).mid(position, range.location - position);
            position = visit(tag, range);
        }
        output += QStringView(m_text).mid(position);
    }

    // Whether the "<" at `index` opens a tag: it is the last character or a letter, "!" or "/" follows it.
    static bool opensTag(const QString& text, qsizetype index);
    // Whether a tag found by the scanner is `expected`, ignoring case (and, beyond ASCII, diacritics and width).
    static bool tagEqualsIgnoringCase(const QString& tag, QLatin1StringView expected);

private:
    // A forward search whose answer for a start s also answers every start between s and that answer.
    struct CachedSearch {
        qsizetype from = -1;
        qsizetype found = -1;
    };

    qsizetype nextTagStart(qsizetype index);
    qsizetype nextClosingBracket(qsizetype index);

    const QString& m_text;
    CachedSearch m_start;
    CachedSearch m_closing;
};

} // namespace nvl
