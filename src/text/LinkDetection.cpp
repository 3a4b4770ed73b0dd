/*
 * Finds links in plain text in two independent passes, one with a regular expression for addresses
 * and one with libphonenumber. Both append to one candidate list with positions in UTF-16 units of
 * the text. detectLinks then sorts the candidates by start and drops those that run into an
 * earlier one. The expression parts and the trimming rule are exposed in AddressRules so that
 * other detectors can build on them.
 */
#include "text/LinkDetection.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <QRegularExpression>

#include <algorithm>
#include <string>

namespace nvl::LinkDetection {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

void addAddresses(const QString& text, QList<Link>& links)
{
    // Built once, on the first call. An e-mail address inside a web or mailto: address is not
    // reported separately, because matching resumes after the whole match.
    static const QRegularExpression pattern(AddressRules::schemeOrWWWAddress(AddressRules::WebSchemes) +
                                                QLatin1Char('|') + AddressRules::mailtoAddress() + QLatin1Char('|') +
                                                AddressRules::emailAddress(),
                                            AddressRules::options());
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString found = match.captured().first(AddressRules::trimmedLength(match.capturedView()));
        QString address = found;
        if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
            address.prepend(QLatin1String("http://"));
        } else if (!address.contains(QLatin1String("://")) &&
                   !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
            address.prepend(QLatin1String("mailto:"));
        }
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && found.size() > 0) {
            links.append({match.capturedStart(), found.size(), url});
        }
    }
}

// libphonenumber counts in bytes of UTF-8; the links count in UTF-16 units of the text.
qsizetype utf16Offset(const std::string& utf8, size_t byteOffset)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(byteOffset)).size();
}

void addPhoneNumbers(const QString& text, const QLocale& locale, QList<Link>& links)
{
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    QString region = QLocale::territoryToCode(locale.territory());
    // The region decides how numbers without a country code are read; a locale without a
    // two-letter code is treated as US.
    if (region.size() != 2) {
        region = QStringLiteral("US");
    }
    const std::string utf8 = text.toStdString();
    // VALID drops digit groups that merely look like a number, and the last argument limits how
    // many failed candidates are tried before the matcher gives up.
    PhoneNumberMatcher matcher(util, utf8, region.toStdString(), PhoneNumberMatcher::VALID, 1000);
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        std::string international;
        util.Format(match.number(), PhoneNumberUtil::E164, &international);
        const qsizetype start = utf16Offset(utf8, static_cast<size_t>(match.start()));
        const qsizetype end = utf16Offset(utf8, static_cast<size_t>(match.end()));
        links.append({start, end - start, QUrl(QStringLiteral("tel:") + QString::fromStdString(international))});
    }
}

} // namespace

namespace AddressRules {

QString schemeOrWWWAddress(const QString& schemes)
{
    // The inner group holds the alternatives together; without it the "|" in "https?|ftp" would
    // split the whole expression.
    return QStringLiteral(R"((?:(?:%1)://|www\.)[^\s<>"]+)").arg(schemes);
}

QString mailtoAddress()
{
    return QStringLiteral(R"(mailto:[^\s<>"]+)");
}

QString emailAddress()
{
    // At least one dot is required after the "@", so "me@host" does not match.
    return QStringLiteral(R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)");
}

QRegularExpression::PatternOptions options()
{
    return QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
}

qsizetype trimmedLength(QStringView found)
{
    static const QString trailing = QStringLiteral(".,;:!?)]}'\"");
    qsizetype length = found.size();
    while (length > 0 && trailing.contains(found[length - 1])) {
        const QStringView kept = found.first(length);
        // In "a.org/x_(y))." the full stop goes first, then one bracket, as two close and one
        // opens; at one each the loop stops and leaves "a.org/x_(y)". Square and curly brackets
        // are cut without such a count.
        if (kept.back() == QLatin1Char(')') && kept.count(QLatin1Char('(')) >= kept.count(QLatin1Char(')'))) {
            break;
        }
        --length;
    }
    return length;
}

} // namespace AddressRules

QList<Link> detectLinks(const QString& text, const QLocale& locale)
{
    QList<Link> candidates;
    addAddresses(text, candidates);
    addPhoneNumbers(text, locale, candidates);
    // Stability matters for equal starts: addresses were added first, so they win over telephone
    // numbers.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Link& a, const Link& b) { return a.start < b.start; });
    QList<Link> links;
    qsizetype end = 0;
    for (const Link& link : std::as_const(candidates)) {
        // `end` is the first position after the last kept link. After a link over 0 to 19, a
        // number starting at 10 is dropped and one starting at 20 is kept.
        if (link.start >= end) {
            links.append(link);
            end = link.start + link.length;
        }
    }
    return links;
}

} // namespace nvl::LinkDetection
