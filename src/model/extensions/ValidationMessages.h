#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <initializer_list>

// The validation messages of the element objects: looked up in the string table by their English
// text, with each "%@" filled in turn by a number in the user's locale (grouped, so 4000 shows as
// "4,000" in English).
namespace ValidationMessages {

inline QString message(const char* englishText, std::initializer_list<qint64> numbers = {})
{
    QString text = QCoreApplication::translate("Localizable", englishText);
    const QLocale locale;
    qsizetype from = 0;
    for (const qint64 number : numbers) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"), from);
        if (at < 0) {
            break;
        }
        const QString formatted = locale.toString(number);
        text.replace(at, 2, formatted);
        from = at + formatted.size();
    }
    return text;
}

} // namespace ValidationMessages
