#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

// Reading the answer to an FTP LIST command, and the MD5 of data.
namespace NVFTPExtensions {

// One file-list entry per listed item, in the order of the lines. EPLF, UNIX long-listing, VMS and
// MS-DOS lines are understood; dates are taken as UTC. A listing that does not start like a UNIX
// one (nor with "total") goes to parseDOSListing. Invalid UTF-8 gives no entries.
QList<QVariantMap> parseDirectoryListing(const QByteArray& data);
// MS-DOS style lines: date, time, "<DIR>" or a size, name.
QList<QVariantMap> parseDOSListing(const QByteArray& data);
// 16 bytes.
QByteArray MD5Checksum(const QByteArray& data);

// One line of a listing, as the line parser reads it; exposed for tests and the fuzzing target.
struct ListingLine {
    qsizetype nameOffset = 0;
    qsizetype nameLength = 0;
    bool mayChangeInto = false;
    bool mayRetrieve = false;
    quint64 size = 0;
    qint64 time = 0;
};
// False when the line is rejected.
bool parseListingLine(const char* bytes, qsizetype length, ListingLine& result);

} // namespace NVFTPExtensions
