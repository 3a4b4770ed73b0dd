/*
 * Turns a status number into readable text and into an Error. Every path starts at
 * localizedReasonPhrase, which takes a phrase from a fixed table, or a generic one chosen by
 * range, and translates it at call time. capitalizedReasonPhrase reworks that translated text, and
 * error() puts the result after the number. No status is rejected, so some text comes back for any
 * int.
 */
#include "platform/net/HTTPStatus.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

namespace nvl::HTTPStatus {

namespace {

const QHash<int, const char*>& reasonPhrases()
{
    // Built once, on first use. The phrases stay untranslated source text here, because they are
    // the keys that localizedReasonPhrase hands to translate().
    static const QHash<int, const char*> phrases = {
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "needs proxy"},
        {307, "temporarily redirected"},
        {308, "permanently redirected"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {422, "unprocessable content"},
        {423, "locked"},
        {424, "failed dependency"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
        {507, "insufficient storage"},
        {508, "loop detected"},
    };
    return phrases;
}

} // namespace

QString localizedReasonPhrase(int status)
{
    // A status missing from the table yields a null pointer, which leads on to the generic
    // phrases.
    if (const char* phrase = reasonPhrases().value(status)) {
        return QCoreApplication::translate("HTTPStatus", phrase);
    }
    // Tested from the top down, so 418 gives "client error", 599 and anything above it "server
    // error", and everything below 200, zero and negatives included, "informational".
    const char* generic = status >= 500   ? "server error"
                          : status >= 400 ? "client error"
                          : status >= 300 ? "redirected"
                          : status >= 200 ? "success"
                                          : "informational";
    return QCoreApplication::translate("HTTPStatus", generic);
}

QString capitalizedReasonPhrase(int status)
{
    QStringList words = localizedReasonPhrase(status).split(QLatin1Char(' '));
    for (QString& word : words) {
        // Adjacent spaces or an empty translation give empty words, which have no first character
        // to change; they are kept so that join restores the same spacing.
        if (!word.isEmpty()) {
            // Only the first letter changes: "requested URL too long" becomes "Requested URL Too
            // Long".
            word[0] = word[0].toUpper();
        }
    }
    return words.join(QLatin1Char(' '));
}

Error error(const QString& domain, int code, int status)
{
    // The code is stored as given and the status appears only in the text. Numbered placeholders
    // let a translation put the phrase before the number.
    return Error(
        domain, code,
        QCoreApplication::translate("Localizable", "Error %1: %2").arg(status).arg(capitalizedReasonPhrase(status)));
}

} // namespace nvl::HTTPStatus
