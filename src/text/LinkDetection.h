#pragma once

#include <QList>
#include <QLocale>
#include <QString>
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

} // namespace LinkDetection

} // namespace nvl
