#pragma once

#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace nvl {

// Links and telephone numbers in running text, where a reader would tap them: web and
// file-transfer addresses with a scheme, "www." addresses and "mailto:" addresses, e-mail
// addresses (as "mailto:" links), and telephone numbers valid for the locale's region found by
// libphonenumber (as "tel:" links with the number in international form). Trailing sentence
// punctuation never belongs to a link. Matches never overlap and come in text order.
namespace LinkDetection {

struct Link {
    qsizetype start = 0;
    qsizetype length = 0;
    QUrl url;
};

QList<Link> detectLinks(const QString& text, const QLocale& locale = QLocale());

// The address rules of the detectors in this folder (this one and DataDetector's), as regular
// expression sources, so that both find web and e-mail addresses alike.
namespace AddressRules {
// The schemes the preview's links take.
inline const QString WebSchemes = QStringLiteral("https?|ftp");
// An address with one of the schemes (alternatives of a regular expression) or beginning "www.".
QString schemeOrWWWAddress(const QString& schemes);
QString mailtoAddress();
QString emailAddress();
// The options the expressions need (case aside, Unicode word characters).
QRegularExpression::PatternOptions options();
// The length of a found address without the sentence punctuation after it; a closing bracket stays
// when the address opened one itself.
qsizetype trimmedLength(QStringView found);
} // namespace AddressRules

} // namespace LinkDetection

} // namespace nvl
