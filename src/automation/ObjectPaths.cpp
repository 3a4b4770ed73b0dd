/*
 * Turns identifiers into object paths and reads such paths back. The path builders put a fixed
 * prefix before the output of escape(); parse() takes the prefix off, has unescape() decode the
 * last element and returns the kind with the identifier. Decoding is strict: spellings that
 * escape() would not write are refused, so that one object does not answer to several paths.
 */
#include "automation/ObjectPaths.h"

#include <QByteArray>
#include <QStringList>

namespace ObjectPaths {

namespace {

// Both directions use this test, so a change here alters which paths are written and which are
// accepted. The ranges are spelled out because locale-dependent character tests could let other
// letters through.
bool isKept(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Upper-case digits give -1, so "_2D" is refused while "_2d" decodes to "-".
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    return -1;
}

} // namespace

QString escape(const QString& identifier)
{
    // D-Bus forbids empty path elements. A lone "_" cannot be mistaken for an escaped byte, which
    // always has two digits after it.
    if (identifier.isEmpty()) {
        return QStringLiteral("_");
    }
    static const char digits[] = "0123456789abcdef";
    QString result;
    // Works on bytes, not characters: "a-é" becomes "a_2d_c3_a9", the last letter taking two
    // escapes.
    const QByteArray utf8 = identifier.toUtf8();
    result.reserve(utf8.size());
    for (const char c : utf8) {
        if (isKept(c)) {
            result.append(QLatin1Char(c));
        } else {
            // Where char is signed, bytes from 0x80 up are negative and would give a negative
            // index into digits.
            const auto byte = static_cast<unsigned char>(c);
            result.append(QLatin1Char('_'));
            result.append(QLatin1Char(digits[byte >> 4]));
            result.append(QLatin1Char(digits[byte & 0xf]));
        }
    }
    return result;
}

std::optional<QString> unescape(const QString& element)
{
    if (element == QStringLiteral("_")) {
        return QString();
    }
    if (element.isEmpty()) {
        return std::nullopt;
    }
    QByteArray utf8;
    for (qsizetype i = 0; i < element.size(); ++i) {
        const QChar c = element.at(i);
        if (c == QLatin1Char('_')) {
            // Both digits must exist: in "a_2" the "_" is at 1, and 1 + 2 reaches the size 3, so
            // the element is refused.
            if (i + 2 >= element.size()) {
                return std::nullopt;
            }
            const int high = hexValue(element.at(i + 1));
            const int low = hexValue(element.at(i + 2));
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            const char byte = static_cast<char>((high << 4) | low);
            // An escaped letter or digit is not what escape() writes: one identifier, one path.
            if (isKept(byte)) {
                return std::nullopt;
            }
            utf8.append(byte);
            // Skips the two digits; the loop's own step passes the "_".
            i += 2;
        } else if (c.unicode() < 128 && isKept(static_cast<char>(c.unicode()))) {
            // The range is tested before narrowing, or U+0141 would be cut down to 0x41 and pass
            // as "A".
            utf8.append(static_cast<char>(c.unicode()));
        } else {
            return std::nullopt;
        }
    }
    // Invalid sequences decode to U+FFFD: "_ff" would come back as the bytes ef bf bd, which
    // differ from ff.
    const QString identifier = QString::fromUtf8(utf8);
    // Bytes that are no UTF-8 do not come back as the same bytes.
    if (identifier.toUtf8() != utf8) {
        return std::nullopt;
    }
    return identifier;
}

QString folderPath(const QString& identifier)
{
    return ApplicationPath + QStringLiteral("/folders/") + escape(identifier);
}

QString feedPath(const QString& identifier)
{
    return ApplicationPath + QStringLiteral("/feeds/") + escape(identifier);
}

QString itemPath(const QString& identifier)
{
    return ApplicationPath + QStringLiteral("/items/") + escape(identifier);
}

QString rootFolderPath()
{
    return ApplicationPath + QStringLiteral("/rootFolder");
}

std::optional<Target> parse(const QString& path)
{
    if (path == ApplicationPath) {
        return Target{Kind::Application, {}};
    }
    if (path == rootFolderPath()) {
        return Target{Kind::RootFolder, {}};
    }
    const QString prefix = ApplicationPath + QLatin1Char('/');
    if (!path.startsWith(prefix)) {
        return std::nullopt;
    }
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    // Exactly a collection and an element: "folders/a/b" has three parts and fails here, while
    // "folders/" has two and fails in unescape() on its empty element.
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::optional<QString> identifier = unescape(parts.at(1));
    if (!identifier) {
        return std::nullopt;
    }
    if (parts.at(0) == QStringLiteral("folders")) {
        return Target{Kind::Folder, *identifier};
    }
    if (parts.at(0) == QStringLiteral("feeds")) {
        return Target{Kind::Feed, *identifier};
    }
    if (parts.at(0) == QStringLiteral("items")) {
        return Target{Kind::Item, *identifier};
    }
    return std::nullopt;
}

} // namespace ObjectPaths
