/*
 * Runs the text value transformers through the name registry, so registration and conversion are
 * checked together. initTestCase fills the registry before the first test runs, and the tests then
 * fetch their transformer with named(). The forward direction turns a stored value into the shown
 * one, the reverse direction turns input back into what is stored, and an invalid QVariant plays
 * the part of nil. Slots ending in _data supply the rows for the slot of the same name without
 * that ending. For sort descriptors the stored form is a keyed archive in a QByteArray, which
 * archived() can also build directly to feed the reader unusual content.
 */
#include "platform/plist/KeyedArchiver.h"
#include "text/NVLArrayToSpaceSeparatedStringTransformer.h"
#include "text/NVLArrayToStringTransformer.h"
#include "text/NVLLowercaseStringTransformer.h"
#include "text/NVLSecureUnarchiveSortDescriptorsFromDataTransformer.h"
#include "text/NVLStringToURLTransformer.h"
#include "text/NVLTrimmedStringTransformer.h"
#include "text/NVLValueTransformers.h"

#include <QTest>
#include <QUrl>

using namespace nvl;

namespace {

// Sort keys that a descriptor may use, shared by the registered transformer and the one built
// directly in the last test so that both judge an archive alike. The round trip needs "name" and
// "size" in this set, and the refusal rows need "password" to stay out of it.
const QSet<QString> BrowserKeys{QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("modificationDate")};

// Callers use the result without a null check, so the name must be registered first. The name must
// also end in a null character, because fromUtf16 gets no length.
std::shared_ptr<const ValueTransformer> named(const char16_t* name)
{
    return ValueTransformer::valueTransformerForName(QString::fromUtf16(name));
}

QByteArray archived(const QVariant& root)
{
    const Result<QByteArray> data = KeyedArchiver::archivedDataWithRootObject(root);
    // A failed archiving comes back as an empty array. The refusal test checks for that, so a row
    // that could not be built is not mistaken for one that was refused.
    return data ? *data : QByteArray();
}

} // namespace

class TestTextTransformers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot once, ahead of the other test slots, which makes it the right place
    // to fill the registry.
    void initTestCase() { NVLValueTransformers::registerValueTransformers(BrowserKeys); }

    void registeredUnderTheirNames();
    void urlFromTypedText_data();
    void urlFromTypedText();
    void urlShownWithoutPercentEncoding();
    void tokenLists_data();
    void tokenLists();
    void lowercaseAndTrimmedOnlyOneWay();
    void sortDescriptorsRoundTrip();
    void sortDescriptorsOverUnknownKeysAreRefused_data();
    void sortDescriptorsOverUnknownKeysAreRefused();
};

void TestTextTransformers::registeredUnderTheirNames()
{
    // The comparison covers order and count, so an additional registered name fails it as well.
    // Registered names can differ from class names: the sort descriptor one has no "Transformer"
    // ending, and the trimming one ends in "ValueTransformer".
    QCOMPARE(
        ValueTransformer::valueTransformerNames(),
        QStringList({QStringLiteral("NVLArrayToSpaceSeparatedStringTransformer"),
                     QStringLiteral("NVLArrayToStringTransformer"), QStringLiteral("NVLLowercaseStringTransformer"),
                     QStringLiteral("NVLSecureUnarchiveSortDescriptorsFromData"),
                     QStringLiteral("NVLStringToURLTransformer"), QStringLiteral("NVLTrimmedStringValueTransformer")}));
    // The cast gives null both for a missing transformer and for one of another class. The
    // temporary shared_ptr lives until the end of the expression, so the raw pointer stays valid
    // for the cast.
    QVERIFY(dynamic_cast<const NVLTrimmedStringTransformer*>(
        named(NVLValueTransformers::TrimmedStringTransformerName).get()));
    QVERIFY(dynamic_cast<const NVLArrayToSpaceSeparatedStringTransformer*>(
        named(NVLValueTransformers::ArrayToSpaceSeparatedStringTransformerName).get()));
    // The declared class is QString, while the forward result in tokenLists is a list of tokens.
    QCOMPARE(named(NVLValueTransformers::ArrayToStringTransformerName)->transformedValueClass(),
             QMetaType::fromType<QString>());
    // No single class is declared here, because the forward result depends on the archive: a
    // descriptor list in one case, a plain string in another.
    QVERIFY(
        !named(NVLValueTransformers::SecureUnarchiveSortDescriptorsFromDataName)->transformedValueClass().isValid());
    QVERIFY(!ValueTransformer::valueTransformerForName(QStringLiteral("NSNegateBoolean")));
}

void TestTextTransformers::urlFromTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty for nil

    QTest::newRow("no scheme") << "example.com/feed.xml"
                               << "http://example.com/feed.xml";
    QTest::newRow("e-mail address") << "editor@example.com"
                                    << "mailto:editor@example.com";
    QTest::newRow("feed scheme") << "feed://example.com/rss"
                                 << "http://example.com/rss";
    QTest::newRow("itpc scheme") << "itpc://example.com/podcast"
                                 << "http://example.com/podcast";
    // The switch from feed to http matches lower case alone, so this text keeps its scheme. The
    // lower-case "feed" in the result comes from QUrl, which normalizes schemes.
    QTest::newRow("upper-case feed scheme kept") << "FEED://example.com/rss"
                                                 << "feed://example.com/rss";
    // Trimming the ends would not be enough: the breaks between the host and "feed.xml" have to go
    // too, or the path would contain them.
    QTest::newRow("line break inside") << "  http://example.com/\n\r\nfeed.xml \n"
                                       << "http://example.com/feed.xml";
    QTest::newRow("https kept") << "https://example.com/a?b=c#d"
                                << "https://example.com/a?b=c#d";
    QTest::newRow("space percent-encoded") << "http://example.com/my feed.xml"
                                           << "http://example.com/my%20feed.xml";
    // The letter is encoded as its two UTF-8 bytes, C3 and BC.
    QTest::newRow("non-ASCII path") << "http://example.com/ü"
                                    << "http://example.com/%C3%BC";
    QTest::newRow("all blank") << " \t\n "
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTextTransformers::urlFromTypedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const auto transformer = named(NVLValueTransformers::StringToURLTransformerName);
    const QVariant url = transformer->reverseTransformedValue(typed);
    if (expected.isEmpty()) {
        // An empty expectation means an invalid variant, not an empty QUrl. Returning here keeps
        // such rows away from the type check below.
        QVERIFY(!url.isValid());
        return;
    }
    // The type is checked first because toUrl() also converts a string, which would hide a result
    // that was not a QUrl.
    QCOMPARE(url.metaType(), QMetaType::fromType<QUrl>());
    QCOMPARE(QString::fromLatin1(url.toUrl().toEncoded()), expected);
}

void TestTextTransformers::urlShownWithoutPercentEncoding()
{
    const auto transformer = named(NVLValueTransformers::StringToURLTransformerName);
    // The shown form decodes both the space (%20) and the two-byte letter (%C3%BC), the opposite
    // of what the typed-text rows expect.
    QCOMPARE(transformer->transformedValue(QUrl(QStringLiteral("http://example.com/my%20feed%C3%BC.xml"))),
             QVariant(QStringLiteral("http://example.com/my feedü.xml")));
    QVERIFY(!transformer->transformedValue(QVariant()).isValid());
    QVERIFY(!transformer->reverseTransformedValue(QVariant()).isValid());
    QVERIFY(NVLStringToURLTransformer::stringHasProtocol(QStringLiteral("ftp://host")));
    // This scheme has no slashes after its colon, so looking for "://" alone would miss it.
    QVERIFY(NVLStringToURLTransformer::stringHasProtocol(QStringLiteral("mailto:a@b.cd")));
    QVERIFY(!NVLStringToURLTransformer::stringHasProtocol(QStringLiteral("example.com")));
}

void TestTextTransformers::tokenLists_data()
{
    QTest::addColumn<bool>("spaces");
    // A QVariant column lets a row pass nil, which a QString column could not tell from empty
    // text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("storedAgain");

    // Splitting at commas gives "  a", " b", "" and "\tc  ". Spaces and tabs are trimmed, the
    // empty part is dropped, and joining adds no blank after the comma, so the stored text comes
    // back normalized.
    QTest::newRow("comma: blanks, empty part")
        << false << QVariant(QStringLiteral("  a, b,,\tc  ")) << QStringList{"a", "b", "c"} << "a,b,c";
    // Trimming a token takes off spaces and tabs but leaves a line break, so "a\n" survives both
    // directions.
    QTest::newRow("comma: line break stays")
        << false << QVariant(QStringLiteral("a\n, b")) << QStringList{"a\n", "b"} << "a\n,b";
    // The checks go through toStringList() and toString(), so this row accepts an invalid forward
    // result as well as an empty list.
    QTest::newRow("comma: nil") << false << QVariant() << QStringList{} << "";
    // The two blanks enclose an empty part, which is dropped, so one blank is written back.
    QTest::newRow("space: double blank") << true << QVariant(QStringLiteral("one  two three"))
                                         << QStringList{"one", "two", "three"} << "one two three";
    QTest::newRow("space: tab is not a separator")
        << true << QVariant(QStringLiteral("one\ttwo")) << QStringList{"one\ttwo"} << "one\ttwo";
}

void TestTextTransformers::tokenLists()
{
    QFETCH(bool, spaces);
    QFETCH(QVariant, stored);
    QFETCH(QStringList, tokens);
    QFETCH(QString, storedAgain);
    const auto transformer = named(spaces ? NVLValueTransformers::ArrayToSpaceSeparatedStringTransformerName
                                          : NVLValueTransformers::ArrayToStringTransformerName);
    const QVariant forward = transformer->transformedValue(stored);
    QCOMPARE(forward.toStringList(), tokens);
    QCOMPARE(transformer->reverseTransformedValue(forward).toString(), storedAgain);
    // Token fields hand back a plain variant list.
    QVariantList asVariants;
    // QStringList and QVariantList are different metatypes, so the reverse direction has to handle
    // both and give the same text.
    for (const QString& token : tokens)
        asVariants.append(token);
    QCOMPARE(transformer->reverseTransformedValue(asVariants).toString(), storedAgain);
    QVERIFY(!transformer->reverseTransformedValue(QVariant()).isValid());
}

// Each transformer changes text in one direction and hands it back untouched in the other:
// lowercasing acts on the forward path, trimming on the reverse path.
void TestTextTransformers::lowercaseAndTrimmedOnlyOneWay()
{
    const auto lowercase = named(NVLValueTransformers::LowercaseStringTransformerName);
    QCOMPARE(lowercase->transformedValue(QStringLiteral("En-US ÄÖ")), QVariant(QStringLiteral("en-us äö")));
    QCOMPARE(lowercase->reverseTransformedValue(QStringLiteral("En-US")), QVariant(QStringLiteral("En-US")));

    const auto trimmed = named(NVLValueTransformers::TrimmedStringTransformerName);
    const QString held = QStringLiteral("  as held \n");
    QCOMPARE(trimmed->transformedValue(held), QVariant(held));
    // The no-break space U+00A0 counts as blank here, along with tabs and line breaks.
    QCOMPARE(trimmed->reverseTransformedValue(QStringLiteral("\n\t typed \u00a0\r\n")),
             QVariant(QStringLiteral("typed")));
}

void TestTextTransformers::sortDescriptorsRoundTrip()
{
    const auto transformer = named(NVLValueTransformers::SecureUnarchiveSortDescriptorsFromDataName);
    QVERIFY(transformer->allowsReverseTransformation());
    // The two descriptors differ in key and order, and the second names its own selector, so a
    // field lost or swapped in the archive shows up in the comparison.
    const QVariantList descriptors{
        QVariant::fromValue(NVLSecureUnarchiveSortDescriptorsFromDataTransformer::sortDescriptor("name", true)),
        QVariant::fromValue(NVLSecureUnarchiveSortDescriptorsFromDataTransformer::sortDescriptor(
            "size", false, QStringLiteral("localizedStandardCompare:")))};
    const QVariant data = transformer->reverseTransformedValue(descriptors);
    QCOMPARE(data.metaType(), QMetaType::fromType<QByteArray>());
    QCOMPARE(transformer->transformedValue(data), QVariant(descriptors));

    // A descriptor archived without order and selector reads as ascending "compare:".
    const ArchivedObject bare(QStringLiteral("NSSortDescriptor"), {{QStringLiteral("NSKey"), QStringLiteral("name")}});
    // The incomplete descriptor is archived directly instead of through the reverse direction, so
    // the reader itself has to supply the absent fields.
    const QVariantList read = transformer->transformedValue(archived(QVariantList{QVariant::fromValue(bare)})).toList();
    // The size check guards first(), which requires a list that is not empty.
    QCOMPARE(read.size(), 1);
    const ArchivedObject completed = read.first().value<ArchivedObject>();
    QCOMPARE(completed.value(QStringLiteral("NSAscending")), QVariant(true));
    QCOMPARE(completed.value(QStringLiteral("NSSelector")), QVariant(QStringLiteral("compare:")));

    // Other values pass as they come.
    QCOMPARE(transformer->transformedValue(archived(QStringLiteral("plain"))), QVariant(QStringLiteral("plain")));
}

void TestTextTransformers::sortDescriptorsOverUnknownKeysAreRefused_data()
{
    QTest::addColumn<QByteArray>("data");

    using Transformer = NVLSecureUnarchiveSortDescriptorsFromDataTransformer;
    // One bad key refuses the whole archive. The valid "name" descriptor beside it is not kept as
    // a partial result.
    QTest::newRow("unknown key") << archived(
        QVariantList{QVariant::fromValue(Transformer::sortDescriptor("name", true)),
                     QVariant::fromValue(Transformer::sortDescriptor("1; DROP TABLE ZFEED", true))});
    // A descriptor that is the root itself, outside a list, goes through the same key check.
    QTest::newRow("unknown key, lone descriptor")
        << archived(QVariant::fromValue(Transformer::sortDescriptor("password", true)));
    QTest::newRow("key not a string") << archived(QVariantList{QVariant::fromValue(
        ArchivedObject(QStringLiteral("NSSortDescriptor"), {{QStringLiteral("NSKey"), qint64(3)}}))});
    // The string "yes" is not converted to a boolean; a wrongly typed order refuses the archive.
    QTest::newRow("order not a boolean") << archived(QVariantList{QVariant::fromValue(
        ArchivedObject(QStringLiteral("NSSortDescriptor"), {{QStringLiteral("NSKey"), QStringLiteral("name")},
                                                            {QStringLiteral("NSAscending"), QStringLiteral("yes")}}))});
    // The key is an accepted one, so the class name alone is the reason for refusal.
    QTest::newRow("class not allowed") << archived(QVariantList{QVariant::fromValue(
        ArchivedObject(QStringLiteral("NSPredicate"), {{QStringLiteral("NSKey"), QStringLiteral("name")}}))});
    QTest::newRow("not an archive") << QByteArray("name ascending");
}

void TestTextTransformers::sortDescriptorsOverUnknownKeysAreRefused()
{
    QFETCH(QByteArray, data);
    QVERIFY(!data.isEmpty());
    const auto transformer = named(NVLValueTransformers::SecureUnarchiveSortDescriptorsFromDataName);
    // Through the general interface a refusal shows as nil, with no reason given. The direct
    // instance below exposes the error behind it.
    QVERIFY(!transformer->transformedValue(data).isValid());

    const NVLSecureUnarchiveSortDescriptorsFromDataTransformer direct(BrowserKeys);
    const Result<QVariant> result = direct.unarchivedSortDescriptors(data);
    // The failure has to be established before error() is read.
    QVERIFY(!result);
    QCOMPARE(result.error().code(), CocoaError::Coder);
}

// Runs with a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestTextTransformers)
#include "tst_text_transformers.moc"
