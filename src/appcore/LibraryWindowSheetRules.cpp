#include "appcore/LibraryWindowSheetRules.h"

#include <QCollator>

#include <algorithm>

namespace LibraryWindowSheetRules {

namespace {

// Compares names as a file manager does: case-insensitively, with runs of digits by their value
// ("Episode 9" before "Episode 10"); the collator breaks ties.
int compareNames(const QString& left, const QString& right, const QCollator& collator)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left.at(i).isDigit() && right.at(j).isDigit()) {
            const qsizetype leftStart = i;
            const qsizetype rightStart = j;
            while (i < left.size() && left.at(i).isDigit()) {
                ++i;
            }
            while (j < right.size() && right.at(j).isDigit()) {
                ++j;
            }
            QStringView leftDigits = QStringView(left).mid(leftStart, i - leftStart);
            QStringView rightDigits = QStringView(right).mid(rightStart, j - rightStart);
            while (leftDigits.size() > 1 && leftDigits.front() == QLatin1Char('0')) {
                leftDigits = leftDigits.mid(1);
            }
            while (rightDigits.size() > 1 && rightDigits.front() == QLatin1Char('0')) {
                rightDigits = rightDigits.mid(1);
            }
            if (leftDigits.size() != rightDigits.size()) {
                return leftDigits.size() < rightDigits.size() ? -1 : 1;
            }
            if (const int order = leftDigits.compare(rightDigits); order != 0) {
                return order;
            }
            continue;
        }
        const QString leftChar = QString(left.at(i)).toCaseFolded();
        const QString rightChar = QString(right.at(j)).toCaseFolded();
        if (const int order = collator.compare(leftChar, rightChar); order != 0) {
            return order;
        }
        ++i;
        ++j;
    }
    if (i < left.size() || j < right.size()) {
        return i < left.size() ? 1 : -1;
    }
    return collator.compare(left, right);
}

} // namespace

QList<qsizetype> reorderedPositions(const QList<ReorderEntry>& entries, bool byTitle, bool ascending)
{
    QList<qsizetype> drafts;
    QList<qsizetype> others;
    for (qsizetype position = 0; position < entries.size(); ++position) {
        (entries.at(position).isDraft ? drafts : others).append(position);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(others.begin(), others.end(), [&](qsizetype left, qsizetype right) {
        const ReorderEntry& a = entries.at(ascending ? left : right);
        const ReorderEntry& b = entries.at(ascending ? right : left);
        return byTitle ? compareNames(a.title, b.title, collator) < 0 : a.pubDate < b.pubDate;
    });
    return drafts + others;
}

QString autoDiscoveryCode(const QString& channelTitle, const QUrl& sourceURL)
{
    return QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"%1\" href=\"%2\" />")
        .arg(channelTitle, sourceURL.toString());
}

QString subscribeLinkCode(const QString& channelTitle, const QUrl& sourceURL, bool usesPodcastsExtension,
                          bool subscribeAsPodcast)
{
    QUrl target = sourceURL;
    if (usesPodcastsExtension && subscribeAsPodcast) {
        target.setScheme(QStringLiteral("podcast"));
    }
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(target.toString(), QStringLiteral("Subscribe to %1").arg(channelTitle));
}

} // namespace LibraryWindowSheetRules
