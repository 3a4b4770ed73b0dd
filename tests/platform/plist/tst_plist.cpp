/*
 * Checks property lists in both formats, keyed archives, and the reuse of parts of an earlier
 * binary list in a new one. Values take two ways: they are written and read back here, and they
 * are exchanged with a Python process, whose plistlib must agree on value and type. Crafted
 * inputs, built by helpers such as chainedArrays and archive, must be refused with a given error
 * code, while less extreme ones are still read. The tests share no state; those that need files
 * make their own temporary directory.
 */
#include "platform/plist/ArchivedObject.h"
#include "platform/plist/BinaryPropertyListDocument.h"
#include "platform/plist/BinaryPropertyListWriter.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/plist/PropertyListUID.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace nvl;

// Lets the enum be a QTest data column and be fetched with QFETCH. The macro has to stand at
// global scope, outside the namespace of the enum, hence the full name.
Q_DECLARE_METATYPE(nvl::PropertyListFormat)

namespace {

// Python's plistlib is the independent reference for both formats. The helper compares types too,
// since Python's 1 == 1.0 == True would hide a wrong integer or boolean coding.
const QString PythonPrelude = QStringLiteral(R"(
import plistlib, sys, datetime
from plistlib import UID
def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
)");

// A Python exception or a failed assert ends the script with a nonzero code, which leaves ran
// false and puts the traceback into errors.
struct PythonResult {
    bool ran = false;
    QByteArray output;
    QByteArray errors;
};

// Runs the prelude and body as one script and feeds input to its standard input. When Python
// cannot be started, the default result comes back: ran false and both texts empty.
PythonResult runPython(const QString& body, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), PythonPrelude + body});
    PythonResult result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // Without this, a script that reads sys.stdin to its end would go on waiting for more input.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// Gives Python source text that the caller puts into its script, not a value.
QString pythonFormat(PropertyListFormat format)
{
    return format == PropertyListFormat::Binary ? QStringLiteral("plistlib.FMT_BINARY")
                                                : QStringLiteral("plistlib.FMT_XML");
}

// Qt::UTC keeps the expected instants independent of the time zone of the machine that runs the
// tests.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
}

// References have a type of their own: a plain qint64 in the same place makes an archive
// malformed, which some of the refusing rows rely on.
QVariant uid(quint64 value)
{
    return QVariant::fromValue(PropertyListUID{value});
}

// The class's own name comes first in $classes and its superclasses follow, here just NSObject.
QVariantMap classEntry(const QString& name)
{
    return {{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), QStringList{name, "NSObject"}}};
}

// References count positions in objects. Callers put $null at 0, so the default root, uid(1), is
// the first real object: for a list of $null and x, the root is x.
QVariantMap archive(const QVariantList& objects, const QVariant& root = uid(1))
{
    return {{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
            {QStringLiteral("$version"), qint64(100000)},
            {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), root}}},
            {QStringLiteral("$objects"), objects}};
}

// A binary plist whose objects 0 to levels - 1 are arrays holding `references` references to the next
// object; the last object is an empty array, or with `cycle` an array referring back to the first.
QByteArray chainedArrays(quint32 levels, int references, bool cycle = false)
{
    // Worked through for 3 levels with 1 reference: objects 0 to 2 take 5 bytes each, at offsets
    // 8, 13 and 18, the last object is the single byte a0 at 23, and the offset table starts at
    // 24.
    QByteArray body("bplist00");
    QList<quint64> offsets;
    for (quint32 index = 0; index < levels; ++index) {
        offsets.append(quint64(body.size()));
        // The low four bits of the marker hold the count, so references must stay below 15, the
        // value that announces a separate count.
        body.append(char(0xA0 | references));
        // References are four bytes wide, highest byte first: index 2 gives 00 00 00 03. An
        // array's references all go to the same next object, so two of them double the number of
        // paths at each level.
        for (int reference = 0; reference < references; ++reference)
            body.append(QByteArray::fromHex(QByteArray::number(index + 1, 16).rightJustified(8, '0')));
    }
    offsets.append(quint64(body.size()));
    body.append(cycle ? QByteArray::fromHex("a100000000") : QByteArray::fromHex("a0"));
    const quint64 table = quint64(body.size());
    for (quint64 offset : offsets)
        body.append(QByteArray::fromHex(QByteArray::number(offset, 16).rightJustified(16, '0')));
    // The trailer takes 32 bytes: six zero bytes, the width of an offset (8) and of a reference
    // (4), then three eight-byte numbers for the count of objects, the root object (0) and the
    // start of the offset table. The two widths must match the padding used above, 16 and 8 hex
    // digits.
    body.append(QByteArray(6, '\0'));
    body.append(char(8));
    body.append(char(4));
    body.append(QByteArray::fromHex(QByteArray::number(offsets.size(), 16).rightJustified(16, '0')));
    body.append(QByteArray(8, '\0'));
    body.append(QByteArray::fromHex(QByteArray::number(table, 16).rightJustified(16, '0')));
    return body;
}

// Each level adds 15 bytes, 7 to open the array and 8 to close it, so even great depth stays a
// small text.
QByteArray nestedXMLArrays(int levels)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(levels) +
           QByteArray("</array>").repeated(levels) + "</plist>";
}

// Callers pick an empty text when the result is good, because QVERIFY2 builds its message even
// when the check passes, and then there is no error to ask.
QByteArray describe(const Error& error)
{
    return (error.debugDescription() + QStringLiteral(" — ") +
            error.userInfo().value(QStringLiteral("NSDebugDescription")).toString())
        .toUtf8();
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a function ending in _data once
// beforehand to fill the rows for its namesake. A test that is not declared as a private slot is
// not run.
class TestPlist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripsWithPython_data();
    void roundTripsWithPython();
    void datesKeepTheirSecond_data();
    void datesKeepTheirSecond();
    void malformedDataIsRefused_data();
    void malformedDataIsRefused();
    void nestingWithinTheLimitIsRead();
    void unwritableValuesAreRefused_data();
    void unwritableValuesAreRefused();
    void filesAreCappedAndWrittenWhole();
    void largeBinaryListsReadBack();
    void partsOfAListAreWrittenAsBuiltWhole_data();
    void partsOfAListAreWrittenAsBuiltWhole();
    void partsOfForeignOrDamagedListsAreRefused();

    void keyedArchiveRoundTrip_data();
    void keyedArchiveRoundTrip();
    void readsArchivesBuiltByPython();
    void pythonReadsOurArchives();
    void malformedArchivesFailCleanly_data();
    void malformedArchivesFailCleanly();
    void sharedObjectsDecodeOnce();
    void backReferencesToObjectsResolve();
};

// Each row holds one value twice, as Python source and as a QVariant. The two must agree in type
// as well, since same() tells 1 from 1.0 and from True.
void TestPlist::roundTripsWithPython_data()
{
    QTest::addColumn<PropertyListFormat>("format");
    QTest::addColumn<QString>("python");
    QTest::addColumn<QVariant>("value");

    // The byte string is given with its length, 3, because it begins with a zero byte, at which a
    // plain C string would end.
    const QVariant mixed = QVariantMap{
        {QStringLiteral("list"), QVariantList{qint64(1), qint64(-5), 1.5, true, false, QStringLiteral("héllo ☃ 🎉"),
                                              QByteArray("\x00\x01\xff", 3)}},
        {QStringLiteral("empty dict"), QVariantMap{}},
        {QStringLiteral("empty list"), QVariantList{}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("deeper"), QVariantList{QVariantMap{}}}}},
        {QStringLiteral("date"), utc(2024, 2, 29, 13, 14, 15)},
    };
    // The doubled backslashes leave the escapes to Python; a real zero byte could not be passed in
    // a command-line argument.
    const QString mixedPython = QStringLiteral(
        "{'list': [1, -5, 1.5, True, False, 'héllo ☃ 🎉', b'\\x00\\x01\\xff'], 'empty dict': {}, "
        "'empty list': [], 'nested': {'deeper': [{}]}, 'date': datetime.datetime(2024, 2, 29, 13, 14, 15)}");
    // Values at the edges of the integer widths and signs. 2^63 + 5 and 2^64 - 1 do not fit a
    // qint64, so they are expected back as quint64, while 2^63 - 1 stays signed.
    const QVariant integers = QVariantList{qint64(0),
                                           qint64(-1),
                                           qint64(255),
                                           qint64(65536),
                                           std::numeric_limits<qint64>::max(),
                                           std::numeric_limits<qint64>::min(),
                                           quint64(9223372036854775813ULL),
                                           std::numeric_limits<quint64>::max()};
    const QString integersPython = QStringLiteral("[0, -1, 255, 65536, 2**63 - 1, -2**63, 2**63 + 5, 2**64 - 1]");
    // Binary plists count seconds from 2001-01-01, so these dates cover negative, zero and
    // positive numbers. The last one lies 2^31 seconds after 1970, one more than a signed 32-bit
    // count holds.
    const QVariant dates = QVariantList{utc(1900, 1, 1), utc(2100, 6, 30, 12, 34, 56), utc(2001, 1, 1),
                                        utc(1969, 7, 20, 20, 17, 40), utc(2038, 1, 19, 3, 14, 8)};
    const QString datesPython = QStringLiteral(
        "[datetime.datetime(1900, 1, 1), datetime.datetime(2100, 6, 30, 12, 34, 56), datetime.datetime(2001, 1, 1), "
        "datetime.datetime(1969, 7, 20, 20, 17, 40), datetime.datetime(2038, 1, 19, 3, 14, 8)]");

    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const char* suffix = format == PropertyListFormat::Binary ? "binary" : "XML";
        QTest::addRow("mixed %s", suffix) << format << mixedPython << mixed;
        QTest::addRow("integers %s", suffix) << format << integersPython << integers;
        QTest::addRow("dates %s", suffix) << format << datesPython << dates;
        // The characters < and & have to be escaped in XML, and the row also shows that a list may
        // have a plain value at its top.
        QTest::addRow("top-level string %s", suffix) << format << QStringLiteral("'<&>'") << QVariant("<&>");
        // Keys beyond ASCII are UTF-16 in binary plists.
        QTest::addRow("non-ASCII keys %s", suffix)
            << format << QStringLiteral("{'é': 1, 'ü ☃ 🎉': {'ß': 'x'}}")
            << QVariant(
                   QVariantMap{{QStringLiteral("é"), qint64(1)},
                               {QStringLiteral("ü ☃ 🎉"), QVariantMap{{QStringLiteral("ß"), QStringLiteral("x")}}}});
    }
    // Given for binary only, as XML dates hold whole seconds. Python's 250000 microseconds are the
    // 250 milliseconds here.
    QTest::addRow("fractional date binary")
        << PropertyListFormat::Binary << QStringLiteral("[datetime.datetime(1899, 12, 31, 23, 59, 59, 250000)]")
        << QVariant(QVariantList{utc(1899, 12, 31, 23, 59, 59, 250)});
}

void TestPlist::roundTripsWithPython()
{
    QFETCH(PropertyListFormat, format);
    QFETCH(QString, python);
    QFETCH(QVariant, value);

    // Python writes, we read.
    const PythonResult written = runPython(
        QStringLiteral("sys.stdout.buffer.write(plistlib.dumps(%1, fmt=%2))").arg(python, pythonFormat(format)));
    QVERIFY2(written.ran, written.errors.constData());
    // Set to the other format first, so that the comparison below fails if the reader leaves it
    // untouched.
    PropertyListFormat detected =
        format == PropertyListFormat::Binary ? PropertyListFormat::XML : PropertyListFormat::Binary;
    const Result<QVariant> read = PropertyListSerialization::propertyListWithData(written.output, &detected);
    QVERIFY2(read, read ? "" : describe(read.error()).constData());
    QCOMPARE(detected, format);
    QCOMPARE(*read, value);
    // Integers keep their sign and width: QVariant would compare 2^64 - 1 equal to -1 otherwise.
    if (value.metaType().id() == QMetaType::QVariantList) {
        const QVariantList expected = value.toList();
        const QVariantList actual = read->toList();
        // The lists have just compared equal, so they have the same size and at() stays in range.
        for (qsizetype index = 0; index < expected.size(); ++index)
            QCOMPARE(actual.at(index).metaType(), expected.at(index).metaType());
    }

    // We write, Python reads.
    const Result<QByteArray> data = PropertyListSerialization::dataWithPropertyList(value, format);
    QVERIFY(data);
    // A writer that ignored the requested format would be caught here; Python would not notice,
    // because loads detects the format by itself.
    QCOMPARE(data->startsWith("bplist00"), format == PropertyListFormat::Binary);
    const PythonResult checked =
        runPython(QStringLiteral("print(same(plistlib.loads(sys.stdin.buffer.read()), %1))").arg(python), *data);
    QVERIFY2(checked.ran, checked.errors.constData());
    QCOMPARE(checked.output.trimmed(), QByteArray("True"));
}

// In numbers, for the first row: 1900-01-01 00:00:00.999 lies -3187295999.001 s from 2001.
// Rounding down gives -3187296000, the second 00:00:00 that is expected; cutting the fraction off
// towards zero would give -3187295999, which is 00:00:01.
void TestPlist::datesKeepTheirSecond_data()
{
    QTest::addColumn<PropertyListFormat>("format");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("expected");

    // XML dates hold whole seconds: the fraction is dropped towards the earlier second, also before 2001.
    QTest::newRow("XML before 2001") << PropertyListFormat::XML << utc(1900, 1, 1, 0, 0, 0, 999) << utc(1900, 1, 1);
    QTest::newRow("XML after 2001") << PropertyListFormat::XML << utc(2100, 1, 1, 0, 0, 0, 999) << utc(2100, 1, 1);
    QTest::newRow("binary keeps milliseconds")
        << PropertyListFormat::Binary << utc(1900, 1, 1, 0, 0, 0, 999) << utc(1900, 1, 1, 0, 0, 0, 999);
    QTest::newRow("binary far future") << PropertyListFormat::Binary << utc(2999, 12, 31, 23, 59, 59)
                                       << utc(2999, 12, 31, 23, 59, 59);
}

void TestPlist::datesKeepTheirSecond()
{
    QFETCH(PropertyListFormat, format);
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, expected);

    const Result<QByteArray> data = PropertyListSerialization::dataWithPropertyList(QVariantList{date}, format);
    QVERIFY(data);
    const Result<QVariant> read = PropertyListSerialization::propertyListWithData(*data);
    QVERIFY(read);
    const QDateTime actual = read->toList().value(0).toDateTime();
    QCOMPARE(actual, expected);
    // QDateTime compares instants, so a date in local time could pass the check above; this one
    // asks for UTC itself.
    QCOMPARE(actual.timeSpec(), Qt::UTC);
}

// The rows cover damaged structure, nesting or sharing without bounds, keys that cannot be kept,
// and size. All but the last expect the same code.
void TestPlist::malformedDataIsRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");

    const int corrupt = CocoaError::PropertyListReadCorrupt;
    QTest::newRow("empty") << QByteArray() << corrupt;
    QTest::newRow("plain text") << QByteArray("hello, world") << corrupt;
    // Eight bytes of header leave no room for the trailer that a binary list ends with.
    QTest::newRow("binary header only") << QByteArray("bplist00") << corrupt;
    QTest::newRow("binary garbage") << QByteArray("bplist00\xff\xff\xff\xff\x00\x01\x02\x03", 16) << corrupt;
    QTest::newRow("XML unclosed") << QByteArray("<plist version=\"1.0\"><array><string>a</string>") << corrupt;
    // libplist would recurse until the stack overflows, or copy shared objects exponentially often.
    QTest::newRow("binary nesting too deep") << chainedArrays(600, 1) << corrupt;
    // Only 41 small objects, but each of the 40 levels doubles the number of paths, so writing
    // them all out would give 2^40 copies of the last array.
    QTest::newRow("binary shared references expanding") << chainedArrays(40, 2) << corrupt;
    // Object 3 refers back to object 0, so following the references would not come to an end.
    QTest::newRow("binary cycle") << chainedArrays(3, 1, true) << corrupt;
    // Object 2 is the one that refers to 3; its reference is changed to 255, far past the last of
    // the four objects.
    QTest::newRow("binary reference out of range")
        << chainedArrays(3, 1).replace(QByteArray::fromHex("a100000003"), QByteArray::fromHex("a1000000ff")) << corrupt;
    // About 1.5 million bytes; the expected code shows that the text is refused as malformed and
    // not for its size.
    QTest::newRow("XML nesting too deep") << nestedXMLArrays(100000) << corrupt;
    // {"é\0": 1} as Python writes it: libplist 2.2 asserts on reading a UTF-16 key holding U+0000.
    QTest::newRow("binary UTF-16 key holding NUL")
        << QByteArray::fromHex("62706c6973743030d101026200e900001001080b10000000000000010100000000000000030000000000"
                               "0000000000000000000012")
        << corrupt;
    // {"a\0": 1}: libplist would cut the key short, so that it could collide with "a".
    QTest::newRow("binary ASCII key holding NUL")
        << QByteArray::fromHex("62706c6973743030d101025261001001080b0e00000000000001010000000000000003000000000000"
                               "00000000000000000010")
        << corrupt;
    QTest::newRow("binary key that is no string")
        << QByteArray::fromHex("62706c6973743030d1010210011002080b0d00000000000001010000000000000003000000000000"
                               "0000000000000000000f")
        << corrupt;
    // One byte over the default cap. Blanks alone are no property list either, so the different
    // code shows that the size is looked at before the content.
    QTest::newRow("above the cap") << QByteArray(PropertyListSerialization::DefaultMaximumSize + 1, ' ')
                                   << CocoaError::FileReadTooLarge;
}

void TestPlist::malformedDataIsRefused()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    const Result<QVariant> read = PropertyListSerialization::propertyListWithData(data);
    QVERIFY(!read);
    QCOMPARE(read.error().domain(), ErrorDomain::Cocoa);
    QCOMPARE(read.error().code(), code);
}

// The other side of the refusing rows: 400 levels pass where 600 do not, and 12 doubling levels,
// with 2^12 = 4096 paths to the last array, pass where 40 do not. A change to the limits has to
// keep both tests true.
void TestPlist::nestingWithinTheLimitIsRead()
{
    for (const QByteArray& data : {chainedArrays(400, 1), chainedArrays(12, 2), nestedXMLArrays(400)}) {
        const Result<QVariant> read = PropertyListSerialization::propertyListWithData(data);
        QVERIFY2(read, read ? "" : describe(read.error()).constData());
        QCOMPARE(read->metaType().id(), QMetaType::QVariantList);
    }
}

// Each row is tried in both formats and must fail in both, so a value that one format could hold
// is still refused there.
void TestPlist::unwritableValuesAreRefused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    // Here and in the date row the bad value lies inside a container: one bad member is enough to
    // refuse the whole value.
    QTest::newRow("null inside a list") << QVariant(QVariantList{qint64(1), QVariant()});
    QTest::newRow("unsupported type") << QVariant(QPoint(1, 2));
    QTest::newRow("invalid date") << QVariant(QVariantMap{{QStringLiteral("d"), QDateTime()}});
    QTest::newRow("NUL in a string") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TestPlist::unwritableValuesAreRefused()
{
    QFETCH(QVariant, value);
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const Result<QByteArray> data = PropertyListSerialization::dataWithPropertyList(value, format);
        QVERIFY(!data);
        QCOMPARE(data.error().code(), CocoaError::PropertyListWriteInvalid);
    }
}

void TestPlist::filesAreCappedAndWrittenWhole()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("Library Snapshot.plist"));
    const QVariant value = QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("n"), qint64(7)}};

    QVERIFY(PropertyListSerialization::writePropertyList(value, path, PropertyListFormat::Binary));
    // Starts as XML, so that Binary can only have come from the reader.
    PropertyListFormat format = PropertyListFormat::XML;
    const Result<QVariant> read = PropertyListSerialization::propertyListWithContentsOfFile(path, &format);
    QVERIFY(read);
    QCOMPARE(*read, value);
    QCOMPARE(format, PropertyListFormat::Binary);

    const qint64 size = QFileInfo(path).size();
    // The cap is inclusive: one byte less than the file's size refuses it, while the exact size
    // still reads it below.
    const Result<QVariant> capped = PropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, size - 1);
    QVERIFY(!capped);
    QCOMPARE(capped.error().code(), CocoaError::FileReadTooLarge);
    QVERIFY(PropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, size));

    const Result<QVariant> missing =
        PropertyListSerialization::propertyListWithContentsOfFile(directory.filePath(QStringLiteral("none.plist")));
    QVERIFY(!missing);
    // A missing file has a code of its own, which lets a caller tell it from a damaged or
    // oversized one.
    QCOMPARE(missing.error().code(), CocoaError::FileNoSuchFile);

    // A value that cannot be written leaves the existing file as it was.
    QVERIFY(!PropertyListSerialization::writePropertyList(QVariant(), path, PropertyListFormat::Binary));
    // Compares with the value written at the start, so a writer that emptied the file before
    // checking the new value would fail here.
    QCOMPARE(*PropertyListSerialization::propertyListWithContentsOfFile(path), value);
}

void TestPlist::keyedArchiveRoundTrip_data()
{
    QTest::addColumn<QVariant>("root");

    ArchivedObject descriptor(QStringLiteral("NSSortDescriptor"),
                              {{QStringLiteral("NSKey"), QStringLiteral("title")},
                               {QStringLiteral("NSAscending"), true},
                               {QStringLiteral("NSSelector"), QStringLiteral("compare:")}});
    // Covers what a field can hold: nil, numbers, another object and a list. A nil field is
    // accepted here, whereas nil inside an array is one of the refused rows of
    // malformedArchivesFailCleanly.
    ArchivedObject withNil(QStringLiteral("NVLThing"),
                           {{QStringLiteral("missing"), QVariant()},
                            {QStringLiteral("count"), qint64(-3)},
                            {QStringLiteral("ratio"), 0.25},
                            {QStringLiteral("child"), QVariant::fromValue(descriptor)},
                            {QStringLiteral("dates"), QVariantList{utc(1900, 1, 1), utc(2100, 1, 1, 0, 0, 1)}}},
                           {QStringLiteral("NVLBase"), QStringLiteral("NSObject")});

    QTest::newRow("nil root") << QVariant();
    QTest::newRow("string root") << QVariant(QStringLiteral("just text"));
    // The same object twice in one list has to come back as two equal elements, however the
    // archiver stores them.
    QTest::newRow("sort descriptors") << QVariant(
        QVariantList{QVariant::fromValue(descriptor), QVariant::fromValue(descriptor)});
    QTest::newRow("everything") << QVariant(
        QVariantMap{{QStringLiteral("object"), QVariant::fromValue(withNil)},
                    {QStringLiteral("data"), QByteArray("\x00\x10", 2)},
                    {QStringLiteral("numbers"), QVariantList{qint64(1), 2.5, false}},
                    {QStringLiteral("nested"), QVariantMap{{QStringLiteral("empty"), QVariantList{}}}}});
}

void TestPlist::keyedArchiveRoundTrip()
{
    QFETCH(QVariant, root);
    // An object decodes only when its class is allowed. valueClasses() covers the collections,
    // dates and plain values, so just the two object classes of the rows are added.
    const QSet<QString> classes =
        KeyedUnarchiver::valueClasses() + QSet<QString>{QStringLiteral("NSSortDescriptor"), QStringLiteral("NVLThing")};
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const Result<QByteArray> data = KeyedArchiver::archivedDataWithRootObject(root, format);
        QVERIFY(data);
        const Result<QVariant> decoded = KeyedUnarchiver::unarchivedObjectOfClasses(classes, *data);
        QVERIFY2(decoded, decoded ? "" : describe(decoded.error()).constData());
        QCOMPARE(*decoded, root);
    }
}

void TestPlist::readsArchivesBuiltByPython()
{
    // The platform archiver's layout for an array of two sort descriptors beside a mutable
    // dictionary holding a mutable string and a date.
    const PythonResult built = runPython(QStringLiteral(R"(
objects = ['$null',
  {'NS.keys': [UID(2), UID(3)], 'NS.objects': [UID(4), UID(9)], '$class': UID(12)},
  'descriptors', 'when',
  {'NS.objects': [UID(5), UID(8)], '$class': UID(11)},
  {'NSKey': UID(6), 'NSAscending': True, 'NSSelector': UID(7), '$class': UID(10)},
  'title', 'compare:',
  {'NSKey': UID(13), 'NSAscending': False, 'NSSelector': UID(7), '$class': UID(10)},
  {'NS.time': -3187296000.0, '$class': UID(14)},
  {'$classname': 'NSSortDescriptor', '$classes': ['NSSortDescriptor', 'NSObject']},
  {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']},
  {'$classname': 'NSMutableDictionary', '$classes': ['NSMutableDictionary', 'NSDictionary', 'NSObject']},
  'pubDate',
  {'$classname': 'NSDate', '$classes': ['NSDate', 'NSObject']}]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objects}
sys.stdout.buffer.write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
)"));
    QVERIFY2(built.ran, built.errors.constData());

    // The archive's NSMutableDictionary is not listed itself; only its superclass NSDictionary is,
    // and the decode still has to succeed.
    const QSet<QString> classes{QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSDate"),
                                QStringLiteral("NSSortDescriptor")};
    const Result<QVariant> decoded = KeyedUnarchiver::unarchivedObjectOfClasses(classes, built.output);
    QVERIFY2(decoded, decoded ? "" : describe(decoded.error()).constData());

    const QVariantMap map = decoded->toMap();
    // The archive holds -3187296000 s from 2001-01-01, which is 36890 days back, to 1900-01-01.
    QCOMPARE(map.value(QStringLiteral("when")).toDateTime(), utc(1900, 1, 1));
    // Reached through the references: root 1 pairs key 2 with object 4, whose elements 5 and 8 are
    // the two descriptors.
    const QVariantList descriptors = map.value(QStringLiteral("descriptors")).toList();
    QCOMPARE(descriptors.size(), 2);
    const ArchivedObject first = descriptors.at(0).value<ArchivedObject>();
    QCOMPARE(first.className(), QStringLiteral("NSSortDescriptor"));
    // $classes begins with the class's own name, which is left out of the superclasses.
    QCOMPARE(first.superclassNames(), QStringList{QStringLiteral("NSObject")});
    QCOMPARE(first.value(QStringLiteral("NSKey")), QVariant(QStringLiteral("title")));
    QCOMPARE(first.value(QStringLiteral("NSAscending")), QVariant(true));
    QCOMPARE(first.value(QStringLiteral("NSSelector")), QVariant(QStringLiteral("compare:")));
    // The second descriptor takes its key from object 13, while it shares compare: and the class
    // entry with the first.
    QCOMPARE(descriptors.at(1).value<ArchivedObject>().value(QStringLiteral("NSKey")),
             QVariant(QStringLiteral("pubDate")));

    // The same archive without the sort-descriptor class allowed is refused as a whole.
    QSet<QString> withoutDescriptor = classes;
    // The descriptors lie inside an array inside the root, so the class check has to reach below
    // the top object.
    withoutDescriptor.remove(QStringLiteral("NSSortDescriptor"));
    const Result<QVariant> refused = KeyedUnarchiver::unarchivedObjectOfClasses(withoutDescriptor, built.output);
    QVERIFY(!refused);
    QVERIFY(refused.error().is(ErrorDomain::Cocoa, CocoaError::Coder));
}

void TestPlist::pythonReadsOurArchives()
{
    const ArchivedObject descriptor(QStringLiteral("NSSortDescriptor"),
                                    {{QStringLiteral("NSKey"), QStringLiteral("name")},
                                     {QStringLiteral("NSAscending"), false},
                                     {QStringLiteral("NSSelector"), QStringLiteral("compare:")}});
    // Strings and bytes are expected as bare entries of $objects. The script's resolve() returns
    // what is not a dictionary as it is, so bytes wrapped in an object with a class would come out
    // as a pair and not match b'ab'.
    const QVariant root = QVariantMap{{QStringLiteral("sort"), QVariantList{QVariant::fromValue(descriptor)}},
                                      {QStringLiteral("when"), utc(2100, 6, 30, 12, 34, 56)},
                                      {QStringLiteral("bytes"), QByteArray("ab")}};
    const Result<QByteArray> data = KeyedArchiver::archivedDataWithRootObject(root);
    QVERIFY(data);

    // An independent resolver of the archive's layout.
    const PythonResult checked = runPython(QStringLiteral(R"(
archive = plistlib.loads(sys.stdin.buffer.read())
assert archive['$archiver'] == 'NSKeyedArchiver' and archive['$version'] == 100000
objects = archive['$objects']
assert objects[0] == '$null'
def resolve(ref):
    value = objects[ref.data]
    if not isinstance(value, dict):
        return value
    cls = objects[value['$class'].data]
    name = cls['$classname']
    assert cls['$classes'][0] == name
    if name == 'NSDictionary':
        return {resolve(k): resolve(v) for k, v in zip(value['NS.keys'], value['NS.objects'])}
    if name == 'NSArray':
        return [resolve(v) for v in value['NS.objects']]
    if name == 'NSDate':
        return datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=value['NS.time'])
    return (name, {k: resolve(v) if isinstance(v, UID) else v for k, v in value.items() if k != '$class'})
expected = {'sort': [('NSSortDescriptor', {'NSKey': 'name', 'NSAscending': False, 'NSSelector': 'compare:'})],
            'when': datetime.datetime(2100, 6, 30, 12, 34, 56), 'bytes': b'ab'}
print(same(resolve(archive['$top']['root']), expected))
)"),
                                           *data);
    // A failed assert, such as a wrong $version, ends Python with an error and is reported here; a
    // value that differs prints False and fails the next check instead.
    QVERIFY2(checked.ran, checked.errors.constData());
    QCOMPARE(checked.output.trimmed(), QByteArray("True"));
}

// Apart from the first, the rows start from archive(), so the frame around the objects is well
// formed unless the row changes it.
void TestPlist::malformedArchivesFailCleanly_data()
{
    QTest::addColumn<QVariant>("archive");

    const QVariant arrayClass = classEntry(QStringLiteral("NSArray"));
    const QVariant dictionaryClass = classEntry(QStringLiteral("NSDictionary"));
    // Gives an array object whose class entry is at classIndex. The indexes are not checked here,
    // so rows can point past the end, at the object itself or at an entry of the wrong kind.
    auto array = [](const QVariantList& references, quint64 classIndex) {
        return QVariantMap{{QStringLiteral("NS.objects"), references}, {QStringLiteral("$class"), uid(classIndex)}};
    };

    QTest::newRow("not a dictionary") << QVariant(QVariantList{});
    QVariantMap wrongArchiver = archive({QStringLiteral("$null"), QStringLiteral("x")});
    wrongArchiver.insert(QStringLiteral("$archiver"), QStringLiteral("NSArchiver"));
    QTest::newRow("wrong archiver") << QVariant(wrongArchiver);
    QVariantMap wrongVersion = archive({QStringLiteral("$null"), QStringLiteral("x")});
    // The right digits, but as a string: the type of the version counts too.
    wrongVersion.insert(QStringLiteral("$version"), QStringLiteral("100000"));
    QTest::newRow("version of the wrong type") << QVariant(wrongVersion);
    QVariantMap noObjects = archive({});
    noObjects.remove(QStringLiteral("$objects"));
    QTest::newRow("no objects") << QVariant(noObjects);
    // The number looks like the default root, uid(1), but is a plain integer and therefore no
    // reference.
    QTest::newRow("root not a reference") << QVariant(archive({QStringLiteral("$null")}, qint64(1)));
    QTest::newRow("root out of range") << QVariant(archive({QStringLiteral("$null")}, uid(7)));
    // Object 1 holds uid(1), so decoding it would need the finished array before it is finished.
    QTest::newRow("array refers to itself")
        << QVariant(archive({QStringLiteral("$null"), array({uid(1)}, 2), arrayClass}));
    // Object 1 holds 2 and object 2 holds 1; their class entry is at 3. A check for direct
    // self-reference alone would miss this.
    QTest::newRow("two arrays in a cycle")
        << QVariant(archive({QStringLiteral("$null"), array({uid(2)}, 3), array({uid(1)}, 3), arrayClass}));
    QTest::newRow("element out of range")
        << QVariant(archive({QStringLiteral("$null"), array({uid(99)}, 2), arrayClass}));
    QTest::newRow("element is not a reference")
        << QVariant(archive({QStringLiteral("$null"), array({qint64(2)}, 2), arrayClass}));
    // uid(0) is $null. A nil is allowed as an object's field or as the root, but not as an element
    // of an array.
    QTest::newRow("nil in an array") << QVariant(archive({QStringLiteral("$null"), array({uid(0)}, 2), arrayClass}));
    QTest::newRow("class not allowed") << QVariant(
        archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("$class"), uid(2)}},
                 classEntry(QStringLiteral("NSTask"))}));
    QTest::newRow("class reference out of range") << QVariant(archive({QStringLiteral("$null"), array({}, 42)}));
    QTest::newRow("class is a string") << QVariant(
        archive({QStringLiteral("$null"), array({}, 2), QStringLiteral("NSArray")}));
    QTest::newRow("class without name") << QVariant(
        archive({QStringLiteral("$null"), array({}, 2), QVariantMap{{QStringLiteral("x"), 1}}}));
    // Class index 1 is the array itself, a dictionary without $classname.
    QTest::newRow("class refers to the object itself") << QVariant(archive({QStringLiteral("$null"), array({}, 1)}));
    QTest::newRow("object without class")
        << QVariant(archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("NS.objects"), QVariantList{}}}}));
    // A list has to be wrapped in an object with a class, so a bare one is refused even though its
    // element is a reference.
    QTest::newRow("raw list in objects") << QVariant(archive({QStringLiteral("$null"), QVariantList{uid(0)}}));
    QTest::newRow("objects of an array not a list") << QVariant(
        archive({QStringLiteral("$null"),
                 QVariantMap{{QStringLiteral("NS.objects"), uid(0)}, {QStringLiteral("$class"), uid(2)}}, arrayClass}));
    // One key and no value: pairing them by position would leave the key without a partner.
    QTest::newRow("dictionary keys and objects differ")
        << QVariant(archive({QStringLiteral("$null"),
                             QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(3)}},
                                         {QStringLiteral("NS.objects"), QVariantList{}},
                                         {QStringLiteral("$class"), uid(2)}},
                             dictionaryClass, QStringLiteral("k")}));
    // uid(3) serves as key and as value, and it leads to the number 5. As a value that would do,
    // but a key must be a string.
    QTest::newRow("dictionary key not a string")
        << QVariant(archive({QStringLiteral("$null"),
                             QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(3)}},
                                         {QStringLiteral("NS.objects"), QVariantList{uid(3)}},
                                         {QStringLiteral("$class"), uid(2)}},
                             dictionaryClass, qint64(5)}));
    // The field is there, but it holds text and so gives no number of seconds.
    QTest::newRow("date without time") << QVariant(
        archive({QStringLiteral("$null"),
                 QVariantMap{{QStringLiteral("NS.time"), QStringLiteral("now")}, {QStringLiteral("$class"), uid(2)}},
                 classEntry(QStringLiteral("NSDate"))}));
    QTest::newRow("string without text") << QVariant(
        archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("$class"), uid(2)}},
                 classEntry(QStringLiteral("NSMutableString"))}));
    // A field may hold a plain value or a reference; a dictionary has to be an entry of $objects
    // in its own right.
    QTest::newRow("inline dictionary in an object")
        << QVariant(archive({QStringLiteral("$null"),
                             QVariantMap{{QStringLiteral("NSKey"), QVariantMap{}}, {QStringLiteral("$class"), uid(2)}},
                             classEntry(QStringLiteral("NSSortDescriptor"))}));

    // Objects 1 to 400 each hold the next, 401 is an empty array and 402 the class entry. As a
    // property list this is flat, because the depth lies in the references, so the unarchiver
    // needs a limit of its own.
    QVariantList deep{QStringLiteral("$null")};
    for (quint64 index = 1; index <= 400; ++index)
        deep.append(array({uid(index + 1)}, 402));
    deep.append(array({}, 402));
    deep.append(arrayClass);
    QTest::newRow("nesting too deep") << QVariant(archive(deep));

    // Back-references resolve only to objects of their own class: through a collection back to a
    // collection stays a cycle, however many objects lie between.
    const QVariant objectClass = classEntry(QStringLiteral("NSSortDescriptor"));
    // Object 1 leads to array 2, that to object 3, whose NSKey leads back to array 2 while it is
    // still being decoded. Indexes 4 and 5 are the two class entries.
    QTest::newRow("object's array refers to the array") << QVariant(archive(
        {QStringLiteral("$null"), QVariantMap{{QStringLiteral("NSKey"), uid(2)}, {QStringLiteral("$class"), uid(4)}},
         array({uid(3)}, 5), QVariantMap{{QStringLiteral("NSKey"), uid(2)}, {QStringLiteral("$class"), uid(4)}},
         objectClass, arrayClass}));
    // The same 400 levels through an object's field instead of an array, ending in a string at
    // 401, so that both ways of descending have to count towards the limit.
    QVariantList deepObjects{QStringLiteral("$null")};
    for (quint64 index = 1; index <= 400; ++index)
        deepObjects.append(
            QVariantMap{{QStringLiteral("NSKey"), uid(index + 1)}, {QStringLiteral("$class"), uid(402)}});
    deepObjects.append(QStringLiteral("leaf"));
    deepObjects.append(objectClass);
    QTest::newRow("objects nested too deep") << QVariant(archive(deepObjects));
}

void TestPlist::malformedArchivesFailCleanly()
{
    QFETCH(QVariant, archive);
    // NSSortDescriptor is allowed, so the rows that use it fail for the fault they carry and not
    // for their class.
    const QSet<QString> classes = KeyedUnarchiver::valueClasses() + QSet<QString>{QStringLiteral("NSSortDescriptor")};
    // The archive is first passed as a QVariant, so a row is checked even if it could not be
    // serialized.
    const Result<QVariant> decoded = KeyedUnarchiver::unarchivedObjectOfClasses(classes, archive);
    QVERIFY(!decoded);
    QVERIFY2(decoded.error().is(ErrorDomain::Cocoa, CocoaError::Coder), describe(decoded.error()).constData());

    // The same through serialized data, where the archive can be serialized at all.
    if (const Result<QByteArray> data =
            PropertyListSerialization::dataWithPropertyList(archive, PropertyListFormat::Binary)) {
        const Result<QVariant> fromData = KeyedUnarchiver::unarchivedObjectOfClasses(classes, *data);
        QVERIFY(!fromData);
        // The code is the same as for the QVariant, so a caller sees one kind of error whichever
        // way the archive came in.
        QCOMPARE(fromData.error().code(), CocoaError::Coder);
    }
}

void TestPlist::backReferencesToObjectsResolve()
{
    // A parent whose child (inside an array) and whose own "me" refer back to it, as an archiver writes
    // an object graph with parent links.
    const QVariantList objects{
        QStringLiteral("$null"),
        QVariantMap{
            {QStringLiteral("children"), uid(2)}, {QStringLiteral("me"), uid(1)}, {QStringLiteral("$class"), uid(5)}},
        QVariantMap{{QStringLiteral("NS.objects"), QVariantList{uid(3)}}, {QStringLiteral("$class"), uid(6)}},
        QVariantMap{
            {QStringLiteral("parent"), uid(1)}, {QStringLiteral("name"), uid(4)}, {QStringLiteral("$class"), uid(7)}},
        QStringLiteral("child"),
        classEntry(QStringLiteral("NVParent")),
        classEntry(QStringLiteral("NSArray")),
        classEntry(QStringLiteral("NVChild"))};
    const QSet<QString> classes{QStringLiteral("NVParent"), QStringLiteral("NVChild"), QStringLiteral("NSArray"),
                                QStringLiteral("NSString")};
    // Object 1 is still being decoded when me and parent refer to it. It cannot contain itself by
    // value, so each of these places gets an ArchivedObjectReference with its index, 1.
    const Result<QVariant> decoded = KeyedUnarchiver::unarchivedObjectOfClasses(classes, archive(objects));
    QVERIFY2(decoded, decoded ? "" : describe(decoded.error()).constData());
    const ArchivedObject parent = decoded->value<ArchivedObject>();
    QCOMPARE(parent.className(), QStringLiteral("NVParent"));
    // The index is the object's position in $objects, the same number that the references below
    // carry.
    QCOMPARE(parent.archiveIndex(), 1);
    QCOMPARE(parent.value(QStringLiteral("me")).value<ArchivedObjectReference>().archiveIndex, 1);
    const ArchivedObject child = parent.value(QStringLiteral("children")).toList().value(0).value<ArchivedObject>();
    QCOMPARE(child.className(), QStringLiteral("NVChild"));
    QCOMPARE(child.value(QStringLiteral("name")), QVariant(QStringLiteral("child")));
    // value() on a variant of another type would give a default-made reference, so the type is
    // checked as well as the index.
    QCOMPARE(child.value(QStringLiteral("parent")).metaType(), QMetaType::fromType<ArchivedObjectReference>());
    QCOMPARE(child.value(QStringLiteral("parent")).value<ArchivedObjectReference>().archiveIndex, 1);

    // The same archive through binary data.
    const Result<QByteArray> data =
        PropertyListSerialization::dataWithPropertyList(archive(objects), PropertyListFormat::Binary);
    QVERIFY(data);
    const Result<QVariant> fromData = KeyedUnarchiver::unarchivedObjectOfClasses(classes, *data);
    // The UIDs must keep their type through the binary form, or the references would not be
    // recognised as such.
    QVERIFY(fromData);
    QCOMPARE(fromData->value<ArchivedObject>(), parent);

    // The back-reference does not let a class through that is not allowed.
    const Result<QVariant> refused = KeyedUnarchiver::unarchivedObjectOfClasses(
        {QStringLiteral("NVParent"), QStringLiteral("NSArray"), QStringLiteral("NSString")}, archive(objects));
    // NVChild is left out of the set. It is reached only through children, so allowing the root's
    // class must not be enough.
    QVERIFY(!refused);
}

void TestPlist::sharedObjectsDecodeOnce()
{
    // Each level refers twice to the next: 2^60 paths, but only 61 objects.
    const QVariant arrayClass = classEntry(QStringLiteral("NSArray"));
    QVariantList objects{QStringLiteral("$null")};
    constexpr quint64 Levels = 60;
    // Object index refers twice to index + 1; object 61 is the leaf and 62 the class entry.
    // Decoding an object anew for each reference would take about 2^60 steps, so the test can end
    // only if finished objects are reused.
    for (quint64 index = 1; index <= Levels; ++index)
        objects.append(QVariantMap{{QStringLiteral("NS.objects"), QVariantList{uid(index + 1), uid(index + 1)}},
                                   {QStringLiteral("$class"), uid(Levels + 2)}});
    objects.append(QStringLiteral("leaf"));
    objects.append(arrayClass);
    // The leaf is a plain string, which decodes although NSString is not in the set.
    const Result<QVariant> decoded =
        KeyedUnarchiver::unarchivedObjectOfClasses({QStringLiteral("NSArray")}, archive(objects));
    QVERIFY2(decoded, decoded ? "" : describe(decoded.error()).constData());
    QVariant level = *decoded;
    // Follows the second element at each level, the one whose object the first has already
    // decoded. One path is enough; comparing the whole value would walk all of them.
    for (quint64 index = 1; index <= Levels; ++index)
        level = level.toList().value(1);
    QCOMPARE(level, QVariant(QStringLiteral("leaf")));

    // Garbage that is no property list at all.
    const Result<QVariant> garbage =
        KeyedUnarchiver::unarchivedObjectOfClasses({QStringLiteral("NSArray")}, QByteArray("bplist00garbage"));
    QVERIFY(!garbage);
    // propertyListWithData reports unreadable bytes as PropertyListReadCorrupt; the unarchiver
    // gives its own code instead.
    QCOMPARE(garbage.error().code(), CocoaError::Coder);
}

// Past 65,536 objects and 64 KiB the references and offsets widen, and long strings, data and
// containers carry their counts after the marker: libplist and Python read back what was written.
void TestPlist::largeBinaryListsReadBack()
{
    // Each item needs its dictionary and at least three values found in no other item, so there
    // are over 120000 objects, too many for two-byte references.
    QVariantList items;
    for (int index = 0; index < 30000; ++index) {
        // The byte strings run from 0 to 39 bytes, on both sides of the 14 that a marker can count
        // by itself.
        items.append(
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Item %1 — ünïcode").arg(index)},
                        {QStringLiteral("guid"), QStringLiteral("guid-%1-%2").arg(index).arg(QString(20, 'x'))},
                        {QStringLiteral("order"), qint64(index) * 70000},
                        {QStringLiteral("bytes"), QByteArray(index % 40, char(index))}});
    }
    const QVariant value = QVariantMap{{QStringLiteral("items"), items}, {QStringLiteral("count"), qint64(30000)}};
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.plist"));
    QVERIFY(PropertyListSerialization::writePropertyList(value, path, PropertyListFormat::Binary));
    // Each distinct dictionary key is written once, shared by every dictionary that has it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // These two keys can be counted because no value contains them: the titles say Item. The word
    // guid would not do, as it also begins the guid values.
    QCOMPARE(bytes.count("title"), 1);
    QCOMPARE(bytes.count("order"), 1);
    const Result<QVariant> read = PropertyListSerialization::propertyListWithContentsOfFile(path);
    QVERIFY2(read, read ? "" : describe(read.error()).constData());
    QCOMPARE(*read, value);
    // Python gets no arguments after the script, so sys.argv has one entry and the path put into
    // the script is the one opened.
    const PythonResult checked =
        runPython(QStringLiteral("p = plistlib.load(open(sys.argv[1] if len(sys.argv) > 1 else %1, 'rb'))\n"
                                 "i = p['items']\n"
                                 "print(len(i), i[29999]['title'], i[29999]['order'], len(i[39]['bytes']), p['count'])")
                      .arg(QStringLiteral("'") + path + QStringLiteral("'")));
    QVERIFY2(checked.ran, checked.errors.constData());
    // 29999 times 70000 is 2099930000, and the item at index 39 has 39 bytes.
    QCOMPARE(QString::fromUtf8(checked.output.trimmed()),
             QStringLiteral("30000 Item 29999 — ünïcode 2099930000 39 30000"));
}

namespace {

// A snapshot-like tree: feeds with items, nested records and values of every kind, with counts
// above the 15 a marker holds.
QVariantMap feedLike(const QString& name, int items)
{
    QVariantList list;
    // Each item comes to ten objects: its dictionary, its eight values and the url inside
    // enclosure. The order starts at -5, so both signs occur.
    for (int index = 0; index < items; ++index) {
        list.append(QVariantMap{
            {QStringLiteral("title"), QStringLiteral("%1 item %2 — ünïcode").arg(name).arg(index)},
            {QStringLiteral("order"), qint64(index) * 70000 - 5},
            {QStringLiteral("rating"), index / 3.0},
            {QStringLiteral("draft"), index % 2 == 0},
            {QStringLiteral("date"), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(index)},
            {QStringLiteral("bytes"), QByteArray(index % 40, char(index))},
            {QStringLiteral("enclosure"),
             QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.com/%1.mp3").arg(index)}}},
            {QStringLiteral("tags"), QVariantList{}},
        });
    }
    // The last key, FirstOnly for the feed First, occurs in one feed alone, so a moved part can
    // bring a key that the new list has nowhere else.
    return {{QStringLiteral("entity"), QStringLiteral("Feed")},
            {QStringLiteral("name"), name},
            {QStringLiteral("items"), list},
            {name + QStringLiteral("Only"), QVariantMap{}}};
}

} // namespace

// Parts of an earlier list, written into a new one in place of the values they hold, give the
// bytes that writing those values gives: wherever they stand, with keys the new list meets first
// or only in them, with more objects than the earlier list had (wider references) or fewer; left
// where they stood around one changed value (their bytes then go out as they lie), and taken from
// the file the new list replaces (a run past a megabyte is copied from file to file).
void TestPlist::partsOfAListAreWrittenAsBuiltWhole_data()
{
    // How many small dictionaries stand ahead of the feeds. They bring the new key zeta and use
    // title before the parts do, which shifts the numbers of the objects that follow.
    QTest::addColumn<int>("before");
    // Resizes the changed feed: moved, it has 10 + after items, in place 20 + after. A negative
    // value makes it 1 item or 19, and when moved also leaves the second feed out.
    QTest::addColumn<int>("after");
    // The parts stand where they stood, the second feed changed between them.
    QTest::addColumn<bool>("inPlace");
    // 40 items keep the earlier list small; 8000 make the first feed larger than a megabyte.
    QTest::addColumn<int>("firstItems");
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("same size") << 0 << 0 << false << 40 << false;
    QTest::newRow("keys first met before the parts") << 3 << 0 << false << 40 << false;
    // The changed feed's 7010 items at ten objects each are 70100 objects, so references need more
    // than two bytes, while the earlier list with its 63 items gets by with two.
    QTest::newRow("past 65,536 objects") << 0 << 7000 << false << 40 << false;
    QTest::newRow("fewer objects") << 0 << -1 << false << 40 << false;
    QTest::newRow("in place, one value changed") << 0 << 0 << true << 40 << false;
    QTest::newRow("in place, keys first met before the parts") << 2 << 0 << true << 40 << false;
    QTest::newRow("in place, the changed feed longer") << 0 << 4 << true << 40 << false;
    QTest::newRow("in place, the changed feed shorter") << 0 << -1 << true << 40 << false;
    QTest::newRow("in place, past 65,536 objects") << 0 << 7000 << true << 40 << false;
    QTest::newRow("in place, over the file it came from") << 0 << 0 << true << 8000 << true;
    QTest::newRow("in place, over the file, the changed feed longer") << 0 << 4 << true << 8000 << true;
    QTest::newRow("moved, over the file it came from") << 0 << 0 << false << 8000 << true;
}

void TestPlist::partsOfAListAreWrittenAsBuiltWhole()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, inPlace);
    QFETCH(int, firstItems);
    QFETCH(bool, fromFile);
    const QVariantMap first = feedLike(QStringLiteral("First"), firstItems);
    const QVariantMap second = feedLike(QStringLiteral("Second"), 20);
    const QVariantMap third = feedLike(QStringLiteral("Third"), 3);
    const QVariantMap earlier{{QStringLiteral("feeds"), QVariantList{first, second, third}},
                              {QStringLiteral("version"), QStringLiteral("1")}};
    const Result<QByteArray> earlierBytes = BinaryPropertyListWriter::data(earlier);
    QVERIFY(earlierBytes);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("earlier.plist"));
    if (fromFile) {
        QVERIFY(PropertyListSerialization::writePropertyList(earlier, path, PropertyListFormat::Binary));
    }
    // A document opened from the file reads from the very path that is replaced further down; the
    // other kind works on bytes in memory.
    auto document =
        fromFile ? BinaryPropertyListDocument::fromFile(path) : BinaryPropertyListDocument::fromData(*earlierBytes);
    QVERIFY(document);
    // From the root to its list of feeds, each lookup can fail and is checked before its result is
    // dereferenced.
    const auto root = (*document)->object((*document)->rootObject());
    QVERIFY(root);
    const auto feeds = (*document)->valueForKey(*root, QStringLiteral("feeds"));
    QVERIFY(feeds);
    const auto feedList = (*document)->object(*feeds);
    QVERIFY(feedList && feedList->count == 3);
    // Names the feed at a position by its document and its reference. The position must be below
    // 3, the count just checked, because the result of reference() is dereferenced.
    const auto part = [&](quint64 position) {
        return QVariant::fromValue(
            BinaryPropertyListDocument::Subtree{*document, *(*document)->reference(*feedList, position)});
    };

    // The two lists stay in step: the same content at each position, as plain values in newFeeds
    // and, where it comes from the earlier list, as a Subtree in partFeeds.
    QVariantList newFeeds;
    QVariantList partFeeds;
    for (int index = 0; index < before; ++index) {
        newFeeds.append(QVariantMap{{QStringLiteral("zeta"), index}, {QStringLiteral("title"), QStringLiteral("x")}});
        partFeeds.append(newFeeds.last());
    }
    if (inPlace) {
        // With after 0 the feed keeps its 20 items and gets one new title, in the item at index 7;
        // with 4 it has 24 items, and with -1 it has 19.
        QVariantMap changed = after == 0 ? second : feedLike(QStringLiteral("Second"), after < 0 ? 19 : 20 + after);
        if (after == 0) {
            QVariantList items = changed.value(QStringLiteral("items")).toList();
            QVariantMap item = items.at(7).toMap();
            item.insert(QStringLiteral("title"), QStringLiteral("Rich text now, ünïcode and longer"));
            items[7] = item;
            changed.insert(QStringLiteral("items"), items);
        }
        // The order of the feeds stays as it was. With before 0 they keep positions 0 to 2; with
        // before 2 they stand at 2 to 4.
        newFeeds << first << changed << third;
        partFeeds << part(0) << changed << part(2);
    } else {
        newFeeds << third << feedLike(QStringLiteral("Changed"), after < 0 ? 1 : 10 + after) << first;
        // newFeeds.at(before + 1) is the Changed feed just added: with before 3 the small
        // dictionaries are at 0 to 2, the third feed at 3 and Changed at 4.
        partFeeds << part(2) << newFeeds.at(before + 1) << part(0);
        if (after >= 0) {
            newFeeds << second;
            partFeeds << part(1);
        }
    }
    // The version differs from the earlier list's, so the new list is not a plain copy of it even
    // where the feeds agree.
    const QVariantMap whole{{QStringLiteral("feeds"), newFeeds}, {QStringLiteral("version"), QStringLiteral("2")}};
    const QVariantMap withParts{{QStringLiteral("feeds"), partFeeds}, {QStringLiteral("version"), QStringLiteral("2")}};
    const Result<QByteArray> expected = BinaryPropertyListWriter::data(whole);
    QVERIFY(expected);
    Result<QByteArray> written = QByteArray();
    if (fromFile) {
        // As a snapshot replaces the one it takes its parts from.
        const Result<void> replaced =
            PropertyListSerialization::writePropertyList(withParts, path, PropertyListFormat::Binary);
        QVERIFY2(replaced, replaced ? "" : describe(replaced.error()).constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    } else {
        written = BinaryPropertyListWriter::data(withParts);
    }
    QVERIFY2(written, written ? "" : describe(written.error()).constData());
    // The sizes come first because a failure prints both numbers; the comparison of the bytes says
    // only that they differ.
    QCOMPARE(written->size(), expected->size());
    QVERIFY(*written == *expected);
    const Result<QVariant> read = PropertyListSerialization::propertyListWithData(*written);
    QVERIFY(read);
    // Two equal results could still be wrong in the same way, so the bytes are also read back and
    // compared with the value.
    QCOMPARE(*read, QVariant(whole));
}

// A part of a list another writer laid out (objects shared, members out of order), of a damaged
// one, or pointing back at its container, is refused with the write's error: never followed.
void TestPlist::partsOfForeignOrDamagedListsAreRefused()
{
    // The trailer's counts wrong: no document at all.
    QVERIFY(!BinaryPropertyListDocument::fromData(QByteArray("bplist00") + QByteArray(40, '\xff')));
    // The header alone leaves no room for a trailer, so the refusal comes on opening and not when
    // an object is asked for.
    QVERIFY(!BinaryPropertyListDocument::fromData(QByteArray("bplist00")));

    // libplist shares equal values; our writer never does.
    const QVariantMap shared{{QStringLiteral("a"), QVariantList{QStringLiteral("same"), QStringLiteral("same")}},
                             {QStringLiteral("b"), QVariantList{QStringLiteral("same")}}};
    const Result<QByteArray> foreign =
        PropertyListSerialization::dataWithPropertyList(shared, PropertyListFormat::Binary);
    QVERIFY(foreign);
    auto foreignDocument = BinaryPropertyListDocument::fromData(*foreign);
    QVERIFY(foreignDocument);
    const Result<QByteArray> fromForeign = BinaryPropertyListWriter::data(
        QVariantMap{{QStringLiteral("part"), QVariant::fromValue(BinaryPropertyListDocument::Subtree{
                                                 *foreignDocument, (*foreignDocument)->rootObject()})}});
    // Either outcome is accepted, because it depends on how the other writer laid out the list; a
    // list written with different content is not.
    if (!fromForeign) {
        QCOMPARE(fromForeign.error().code(), CocoaError::PropertyListWriteInvalid);
    } else {
        // Laid out as ours after all: then it reads back as it was.
        QCOMPARE(PropertyListSerialization::propertyListWithData(*fromForeign)->toMap().value(QStringLiteral("part")),
                 QVariant(shared));
    }

    // Every byte of an earlier list turned, one at a time: refused or written, never a crash.
    const Result<QByteArray> earlier = BinaryPropertyListWriter::data(feedLike(QStringLiteral("Small"), 2));
    QVERIFY(earlier);
    // Starts after the eight bytes of the header, so the damage falls on the objects, the offset
    // table and the trailer.
    for (qsizetype position = 8; position < earlier->size(); ++position) {
        QByteArray damaged = *earlier;
        // The mask is not zero, so the byte is certain to change, and each round starts from an
        // undamaged copy, so the faults do not add up.
        damaged[position] = char(damaged.at(position) ^ 0x5a);
        auto document = BinaryPropertyListDocument::fromData(damaged);
        // Damage noticed on opening ends the round here; what gets past it has to be handled by
        // the writer.
        if (!document) {
            continue;
        }
        const Result<QByteArray> written = BinaryPropertyListWriter::data(QVariantList{
            QVariant::fromValue(BinaryPropertyListDocument::Subtree{*document, (*document)->rootObject()})});
        // A changed letter inside a string can leave the layout whole, so a written list is as
        // good an outcome as a refusal with the write's own code. Any other error code fails.
        QVERIFY(written || written.error().code() == CocoaError::PropertyListWriteInvalid);
    }
}

QTEST_GUILESS_MAIN(TestPlist)
#include "tst_plist.moc"
