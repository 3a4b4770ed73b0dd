/*
 * Orders two names by walking both at once, taking digit runs as whole numbers and other
 * characters one at a time. The first difference decides; when there is none, length and then the
 * collator do.
 */
#include "text/NameComparison.h"

#include <QCollator>

namespace NameComparison {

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
            // Drops leading zeros but keeps the last digit, so "007" becomes "7" and "000" becomes
            // "0".
            while (leftDigits.size() > 1 && leftDigits.front() == QLatin1Char('0')) {
                leftDigits = leftDigits.mid(1);
            }
            while (rightDigits.size() > 1 && rightDigits.front() == QLatin1Char('0')) {
                rightDigits = rightDigits.mid(1);
            }
            // Without leading zeros the longer run is the larger number: "9" against "10" is 1
            // digit against 2, giving -1. No integer conversion means no overflow on long runs.
            if (leftDigits.size() != rightDigits.size()) {
                return leftDigits.size() < rightDigits.size() ? -1 : 1;
            }
            if (const int order = leftDigits.compare(rightDigits); order != 0) {
                return order;
            }
            // Both indexes already stand past their runs.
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
    // Reached by names equal so far, such as "a07" and "a7" or ones differing in case.
    return collator.compare(left, right);
}

} // namespace NameComparison
