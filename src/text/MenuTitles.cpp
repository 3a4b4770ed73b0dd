/*
 * Reads, removes and assigns the mnemonic letters of menu titles. The functions set aside the part
 * from the tab on and look for the marker in the rest, stepping over doubled ampersands. Assigning
 * letters takes two passes over the menu: one reserves the letters that titles keep, the other
 * serves the remaining titles.
 */
#include "text/MenuTitles.h"

#include <QSet>

namespace MenuTitles {

namespace {

// The title before its shortcut (Qt writes "Copy\tCtrl+C"), and the rest.
std::pair<QString, QString> splitShortcut(const QString& title)
{
    // The second part keeps its tab, so joining both parts restores the title.
    const qsizetype tab = title.indexOf(u'\t');
    return tab < 0 ? std::pair{title, QString()} : std::pair{title.left(tab), title.mid(tab)};
}

// Where the marker stands, or -1.
qsizetype markerPosition(const QString& text)
{
    // An ampersand at the very end has no letter after it and is no marker. In "A && &B" the pair
    // at 2 is skipped and the result is 5.
    for (qsizetype index = 0; index + 1 < text.size(); ++index) {
        if (text.at(index) != u'&') {
            continue;
        }
        if (text.at(index + 1) == u'&') {
            ++index;
            continue;
        }
        return index;
    }
    return -1;
}

QString withoutMarker(const QString& text)
{
    const qsizetype marker = markerPosition(text);
    return marker < 0 ? text : QString(text).remove(marker, 1);
}

// The text with the marker before the first free letter: word starts first, then any letter.
QString withFreeLetter(const QString& text, QSet<QChar>& used)
{
    for (const bool wordStartsOnly : {true, false}) {
        bool wordStart = true;
        for (qsizetype index = 0; index < text.size(); ++index) {
            const QChar character = text.at(index);
            if (character == u'&' && index + 1 < text.size() && text.at(index + 1) == u'&') {
                ++index;
                wordStart = false;
                continue;
            }
            const bool candidate = character.isLetterOrNumber() && (wordStart || !wordStartsOnly);
            wordStart = !character.isLetterOrNumber();
            if (candidate && !used.contains(character.toLower())) {
                used.insert(character.toLower());
                return QString(text).insert(index, u'&');
            }
        }
    }
    return text;
}

} // namespace

QString withoutMnemonic(const QString& title)
{
    // The marker goes before the pairs are collapsed, since an ampersand left from a pair would
    // look like a marker.
    QString text = withoutMarker(splitShortcut(title).first);
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QChar letter(const QString& title)
{
    const QString text = splitShortcut(title).first;
    const qsizetype marker = markerPosition(text);
    return marker < 0 ? QChar() : text.at(marker + 1).toLower();
}

QStringList withLetters(const QStringList& titles)
{
    // Kept letters are reserved over the whole list first. With "Open" and "&Other", "o" is
    // already taken when "Open" is served, so it becomes "O&pen".
    QSet<QChar> used;
    QList<bool> keeps;
    for (const QString& title : titles) {
        const QChar own = letter(title);
        const bool keep = !own.isNull() && !used.contains(own);
        if (keep) {
            used.insert(own);
        }
        keeps.append(keep);
    }
    QStringList lettered;
    for (qsizetype index = 0; index < titles.size(); ++index) {
        const QString& title = titles.at(index);
        if (keeps.at(index) || title.isEmpty()) {
            lettered.append(title);
            continue;
        }
        const auto [text, shortcut] = splitShortcut(title);
        // An old marker is removed first, so a title that finds no free letter ends up without
        // one.
        lettered.append(withFreeLetter(withoutMarker(text), used) + shortcut);
    }
    return lettered;
}

} // namespace MenuTitles
