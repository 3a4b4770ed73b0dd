/*
 * Turns the bytes of a directory listing into file-list entries. parseDirectoryListing looks at
 * how the data starts and either hands all of it to parseDOSListing, which matches lines with a
 * regular expression, or gives each line to parseListingLine. That one picks a format and fills a
 * ListingLine, from which entryForLine builds the entry. The name is kept only as an offset and
 * length into the line's bytes, so those must live until the entry is built. Lines that fit no
 * format are dropped silently.
 */
#include "connections/NVFTPExtensions.h"

#include "connections/NVLFileListEntry.h"

#include "text/DateExtensions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace NVFTPExtensions {

namespace {

// Digit runs of a listing are read as they come, without checking that the bytes are digits; the
// value saturates so that a long run never overflows.
constexpr qint64 NumberLimit = 100'000'000'000'000'000LL;

qint64 readNumber(const char* bytes, qsizetype length)
{
    qint64 value = 0;
    for (qsizetype index = 0; index < length; ++index) {
        value = value * 10 + (static_cast<unsigned char>(bytes[index]) - '0');
        // A byte below '0' can make the sum negative, which becomes 0, so "-5" reads as 5. The
        // limit leaves room for one more step: ten times 10^17 plus a byte is well below the
        // 64-bit maximum of about 9.2 * 10^18.
        value = std::clamp<qint64>(value, 0, NumberLimit);
    }
    return value;
}

// 0 for January to 11 for December; -1 for anything else.
int readMonth(const char* bytes, qsizetype length)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (length != 3) {
        return -1;
    }
    for (int month = 0; month < 12; ++month) {
        bool matches = true;
        for (int index = 0; index < 3 && matches; ++index) {
            const char letter = months[month][index];
            matches = bytes[index] == letter || bytes[index] == letter - 'a' + 'A';
        }
        if (matches) {
            return month;
        }
    }
    return -1;
}

// Seconds since 1970 of the first of the month plus (day - 1) days, in the Gregorian calendar.
qint64 secondsOfDate(qint64 year, qint64 month, qint64 day)
{
    // Carries a month outside 0 to 11 into the year: -1, from an MS-DOS month of 00, gives
    // December of the year before, and 12 gives January of the next.
    year += month >= 0 ? month / 12 : -((11 - month) / 12);
    month = ((month % 12) + 12) % 12;
    // Listings give nonsense years too; keep them where the arithmetic stays exact.
    year = std::clamp<qint64>(year, 0, 9999);
    day = std::clamp<qint64>(day, -100000, 100000);
    // Years are counted from March, which puts the leap day at the end of the year. For 1 January
    // 1970, y is 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 +
    // 135080 - 719468 is 0.
    const qint64 y = month < 2 ? year - 1 : year;
    const qint64 era = y / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 monthFromMarch = (month + 10) % 12;
    const qint64 dayOfYear = (153 * monthFromMarch + 2) / 5;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The day is added plainly, so 31 April comes out as 1 May.
    const qint64 days = era * 146097 + dayOfEra - 719468 + (day - 1);
    return days * 86400;
}

// The date plus hours and minutes; nonsense values are bounded like the date's.
qint64 momentOf(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute)
{
    return secondsOfDate(year, month, day) + std::clamp<qint64>(hour, -1'000'000, 1'000'000) * 3600 +
           std::clamp<qint64>(minute, -1'000'000, 1'000'000) * 60;
}

// The year of an entry that shows no year: the first from last year on whose moment lies less
// than 350 days in the past, or in the future.
qint64 guessTime(int month, qint64 day, qint64 hour, qint64 minute)
{
    // Read once per process. A stale year only makes the loop start earlier, at candidates too old
    // to be accepted.
    static const qint64 currentYear = QDateTime::currentDateTimeUtc().date().year();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 time = 0;
    // On 10 March 2024, 20 December becomes 2023, 81 days back. 5 March 2023 lies 371 days back,
    // so 5 March becomes 2024, but 30 March 2023, 346 days back, is accepted.
    for (qint64 year = currentYear - 1; year < currentYear + 100; ++year) {
        time = momentOf(year, month, day, hour, minute);
        if (time > now - 30240000) {
            break;
        }
    }
    return time;
}

// Reads facts that each end in a comma, up to a tab; the rest of the line is the name. In
// "+r,s280," followed by a tab and "a.txt", r sets mayRetrieve and s280 gives size 280. A fact not
// closed by a comma before the tab is ignored, and a line without a tab is rejected.
bool parseEPLF(const char* buf, qsizetype len, ListingLine& result)
{
    qsizetype start = 1;
    for (qsizetype index = 1; index < len; ++index) {
        if (buf[index] == '\t') {
            result.nameOffset = index + 1;
            result.nameLength = len - index - 1;
            return true;
        }
        if (buf[index] != ',') {
            continue;
        }
        switch (buf[start]) {
        case '/':
            result.mayChangeInto = true;
            break;
        case 'r':
            result.mayRetrieve = true;
            break;
        case 's':
            result.size = quint64(readNumber(buf + start + 1, index - start - 1));
            break;
        case 'm':
            result.time = readNumber(buf + start + 1, index - start - 1);
            break;
        default:
            break;
        }
        start = index + 1;
    }
    return false;
}

bool parseUnixTimeField(const char* field, qsizetype length, int month, qint64 day, ListingLine& result)
{
    // 9:05 and 12:30 show no year, so it is guessed; 2023 has no colon in those places and is read
    // as a year, with midnight as the time. Fewer than four bytes fit neither form.
    if (length == 4 && field[1] == ':') {
        result.time = guessTime(month, day, readNumber(field, 1), readNumber(field + 2, 2));
    } else if (length == 5 && field[2] == ':') {
        result.time = guessTime(month, day, readNumber(field, 2), readNumber(field + 3, 2));
    } else if (length >= 4) {
        result.time = secondsOfDate(readNumber(field, length), month, day);
    } else {
        return false;
    }
    return true;
}

// Walks the fields with a state that tells which one is ending. In "-rw-r--r-- 1 ann staff 512 Jan
// 5 12:30 a.txt", state 1 takes the permissions, 2 the link count, 3 the owner, 4 the group, 5 the
// size and then the month, 6 the day and 7 the time. In state 8 the name is found; a line that
// ends earlier is rejected.
bool parseUnix(const char* buf, qsizetype len, ListingLine& result)
{
    // A link may lead to a file or a directory, so it sets both flags; entryForLine then lists it
    // as a directory.
    result.mayChangeInto = buf[0] == 'd' || buf[0] == 'l';
    result.mayRetrieve = buf[0] == '-' || buf[0] == 'l';
    int state = 1;
    int month = 0;
    qint64 day = 0;
    qsizetype start = 0;
    for (qsizetype index = 1; index < len; ++index) {
        if (buf[index] != ' ' || buf[index - 1] == ' ') {
            continue;
        }
        const char* field = buf + start;
        const qsizetype length = index - start;
        switch (state) {
        case 1:
            state = 2;
            break;
        case 2:
            // A six-byte field starting with f, such as "folder", stands in for link count and
            // owner, so state 3 is left out.
            state = (length == 6 && field[0] == 'f') ? 4 : 3;
            break;
        case 3:
            state = 4;
            break;
        case 4:
            // Without a group column this field is already the size. If a month follows at once,
            // the number stands; otherwise state 5 overwrites it with each field until a month
            // comes.
            result.size = quint64(readNumber(field, length));
            state = 5;
            break;
        case 5:
            month = readMonth(field, length);
            if (month >= 0) {
                state = 6;
            } else {
                result.size = quint64(readNumber(field, length));
            }
            break;
        case 6:
            day = readNumber(field, length);
            state = 7;
            break;
        case 7:
            if (!parseUnixTimeField(field, length, month, day, result)) {
                return false;
            }
            result.nameOffset = index + 1;
            result.nameLength = len - index - 1;
            state = 8;
            break;
        default:
            break;
        }
        start = index + 1;
        while (start < len && buf[start] == ' ') {
            ++start;
        }
    }
    if (state != 8) {
        return false;
    }
    const char* name = buf + result.nameOffset;
    if (buf[0] == 'l' && result.nameLength > 3) {
        for (qsizetype index = 0; index + 3 < result.nameLength; ++index) {
            if (name[index] == ' ' && name[index + 1] == '-' && name[index + 2] == '>' && name[index + 3] == ' ') {
                result.nameLength = index;
                break;
            }
        }
    }
    // With a space or bracket as second byte, as in "d [R----F--] ann 512 Jan 16 18:53    login",
    // three more padding spaces may stand before the name and are removed.
    if ((buf[1] == ' ' || buf[1] == '[') && result.nameLength > 3 && name[0] == ' ' && name[1] == ' ' &&
        name[2] == ' ') {
        result.nameOffset += 3;
        result.nameLength -= 3;
    }
    return true;
}

// Walks a VMS or MS-DOS listing line field by field. Every move stops at the line's end and then
// answers false, so the current byte is always inside the line.
class FieldReader {
public:
    FieldReader(const char* buf, qsizetype len, qsizetype start)
        : m_buf(buf), m_len(len), m_index(start), m_start(start)
    {
    }

    // Starts a field here and moves to the first byte in separators.
    bool field(const char* separators)
    {
        m_start = m_index;
        return advance(separators, false);
    }
    // Moves past the bytes in separators.
    bool skip(const char* separators) { return advance(separators, true); }
    // Moves one byte on.
    bool step() { return ++m_index != m_len; }

    char current() const { return m_buf[m_index]; }
    qsizetype position() const { return m_index; }
    // The field runs from its start to the current byte, so its value must be read before the next
    // move.
    qint64 number() const { return readNumber(m_buf + m_start, m_index - m_start); }
    int month() const { return readMonth(m_buf + m_start, m_index - m_start); }

private:
    bool advance(const char* set, bool skip)
    {
        while ((std::strchr(set, m_buf[m_index]) != nullptr) == skip) {
            if (!step()) {
                return false;
            }
        }
        return true;
    }

    const char* m_buf;
    qsizetype m_len;
    qsizetype m_index;
    qsizetype m_start;
};

// The name runs from the line's start to the semicolon, so nameOffset stays 0. "A.DIR;1 1
// 8-SEP-1996 16:09 [X]" gives the directory A. The size column is passed over and size stays 0. A
// space or colon must follow the minutes, so a line that ends right after them is rejected.
bool parseVMS(const char* buf, qsizetype len, qsizetype semicolon, ListingLine& result)
{
    result.nameLength = semicolon;
    if (semicolon > 4 && std::memcmp(buf + semicolon - 4, ".DIR", 4) == 0) {
        result.nameLength -= 4;
        result.mayChangeInto = true;
    } else {
        result.mayRetrieve = true;
    }
    // The version and the size come before the date.
    FieldReader line(buf, len, semicolon);
    if (!line.field(" ") || !line.skip(" ") || !line.field(" ") || !line.skip(" ") || !line.field("-")) {
        return false;
    }
    const qint64 day = line.number();
    if (!line.skip("-") || !line.field("-")) {
        return false;
    }
    const int month = line.month();
    if (month < 0 || !line.skip("-") || !line.field(" ")) {
        return false;
    }
    const qint64 year = line.number();
    if (!line.skip(" ") || !line.field(":")) {
        return false;
    }
    const qint64 hour = line.number();
    if (!line.skip(":") || !line.field(": ")) {
        return false;
    }
    const qint64 minute = line.number();
    result.time = momentOf(year, month, day, hour, minute);
    return true;
}

bool parseMSDOS(const char* buf, qsizetype len, ListingLine& result)
{
    FieldReader line(buf, len, 0);
    if (!line.field("-")) {
        return false;
    }
    const qint64 month = line.number() - 1;
    if (!line.skip("-") || !line.field("-")) {
        return false;
    }
    const qint64 day = line.number();
    if (!line.skip("-") || !line.field(" ")) {
        return false;
    }
    qint64 year = line.number();
    // Years below 50 fall in the 2000s, and others below 1000 count from 1900: 99 gives 1999 and
    // 100 gives 2000.
    if (year < 50) {
        year += 2000;
    }
    if (year < 1000) {
        year += 1900;
    }
    if (!line.skip(" ") || !line.field(":")) {
        return false;
    }
    qint64 hour = line.number();
    if (!line.skip(":") || !line.field("AP")) {
        return false;
    }
    const qint64 minute = line.number();
    // 12 becomes 0 before P adds 12, so 12:15AM is 00:15, 12:15PM is 12:15 and 09:09PM is 21:09.
    if (hour == 12) {
        hour = 0;
    }
    if (line.current() == 'A' && !line.step()) {
        return false;
    }
    if (line.current() == 'P') {
        hour += 12;
        if (!line.step()) {
            return false;
        }
    }
    if ((line.current() == 'M' && !line.step()) || !line.skip(" ")) {
        return false;
    }
    if (line.current() == '<') {
        result.mayChangeInto = true;
        if (!line.field(" ")) {
            return false;
        }
    } else {
        if (!line.field(" ")) {
            return false;
        }
        result.size = quint64(line.number());
        result.mayRetrieve = true;
    }
    if (!line.skip(" ")) {
        return false;
    }
    result.nameOffset = line.position();
    result.nameLength = len - line.position();
    result.time = momentOf(year, month, day, hour, minute);
    return true;
}

QVariantMap entryForLine(const QByteArray& line, const ListingLine& parsed)
{
    const QString name = QString::fromUtf8(line.constData() + parsed.nameOffset, parsed.nameLength);
    if (name.isEmpty()) {
        return {};
    }
    return QVariantMap{
        {NVLFileListEntry::FileName, name},
        {NVLFileListEntry::FileSize, QVariant::fromValue<quint64>(parsed.size)},
        {NVLFileListEntry::DateModified, QDateTime::fromSecsSinceEpoch(parsed.time, QTimeZone::utc())},
        {NVLFileListEntry::FileType, parsed.mayChangeInto ? NVLFileType::Directory : NVLFileType::Regular},
    };
}

bool decodeUTF8(const QByteArray& data, QString& text)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of holding it
    // back for more input. The conversion runs in the assignment below, so hasError must be asked
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(data);
    return !decoder.hasError();
}

} // namespace

bool parseListingLine(const char* buf, qsizetype len, ListingLine& result)
{
    // Cleared first, so nothing of an earlier line stays; after false the fields may be partly
    // filled.
    result = ListingLine{};
    if (len < 2) {
        return false;
    }
    switch (buf[0]) {
    case '+':
        return parseEPLF(buf, len, result);
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return parseUnix(buf, len, result);
    default:
        break;
    }
    // Looked for before the digit, so that a VMS name such as 1.TXT;2 is not taken for an MS-DOS
    // date.
    if (const void* semicolon = std::memchr(buf, ';', size_t(len))) {
        return parseVMS(buf, len, static_cast<const char*>(semicolon) - buf, result);
    }
    if (buf[0] >= '0' && buf[0] <= '9') {
        return parseMSDOS(buf, len, result);
    }
    return false;
}

QList<QVariantMap> parseDirectoryListing(const QByteArray& data)
{
    // Decided once for the whole listing. The size test comes first, so at(0) is not reached for
    // empty data; anything under six bytes is read line by line below.
    if (data.size() >= 6 && !data.startsWith("total") && !QByteArrayView("-bcdl").contains(data.at(0))) {
        return parseDOSListing(data);
    }
    QString text;
    if (!decodeUTF8(data, text)) {
        return {};
    }
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    QList<QVariantMap> entries;
    for (const QString& line : text.split(lineBreaks)) {
        const QByteArray bytes = line.toUtf8();
        ListingLine parsed;
        if (!parseListingLine(bytes.constData(), bytes.size(), parsed)) {
            continue;
        }
        QVariantMap entry = entryForLine(bytes, parsed);
        if (!entry.isEmpty()) {
            entries.append(std::move(entry));
        }
    }
    return entries;
}

QList<QVariantMap> parseDOSListing(const QByteArray& data)
{
    QString text;
    if (!decodeUTF8(data, text)) {
        return {};
    }
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\s*([^\\r\\n]*)$"),
                                            QRegularExpression::MultilineOption);
    QList<QVariantMap> entries;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n\u2028\u2029]+")))) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch() || match.capturedView(4).isEmpty()) {
            continue;
        }
        QVariantMap entry{{NVLFileListEntry::FileName, match.captured(4)}};
        // Date and time are joined with exactly two spaces, whatever gap the line had. If they
        // give no valid date, the entry is kept without one.
        const QDateTime date = DateExtensions::dateWithDOSFormatString(
            match.captured(1) + QStringLiteral("  ") + match.captured(2), QTimeZone::utc());
        if (date.isValid()) {
            entry.insert(NVLFileListEntry::DateModified, date);
        }
        if (match.capturedView(3).compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0) {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Directory);
        } else {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Regular);
            // toULongLong gives 0 for text that is not a number, so such an entry stays, with size
            // 0.
            entry.insert(NVLFileListEntry::FileSize, match.captured(3).toULongLong());
        }
        entries.append(std::move(entry));
    }
    return entries;
}

QByteArray MD5Checksum(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

} // namespace NVFTPExtensions
