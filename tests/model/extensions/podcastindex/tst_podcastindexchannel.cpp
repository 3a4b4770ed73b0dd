// The Podcast Index channel elements (guid, locked, funding, txt) and the Spotify channel
// elements: reading, writing and validation.

#include "PodcastIndexTestSupport.h"

#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"

#include <QLocale>
#include <QStandardPaths>
#include <QTest>

using namespace PodcastIndexTestSupport;

namespace {

// The elements the object writes into an empty channel, one line each: name, attributes, text.
template <class Object>
QStringList written(Object* object)
{
    nvl::XMLElement channel = nvl::XMLElement::create(QStringLiteral("channel"));
    object->writeToElement(channel);
    QStringList lines;
    for (const nvl::XMLElement& element : channel.elements()) {
        // The text comes last even when it is empty, so an element without text ends in a bar, as
        // in "spotify:limit|recentCount=12000|". An expected line without that bar would not
        // match.
        lines.append(
            (QStringList{element.name()} + attributeList(element) + QStringList{element.stringValue()}).join(u'|'));
    }
    return lines;
}

} // namespace

// Covers four kinds of managed objects that share one pattern: fill an object from a snippet or
// through its setters, then check its values, its validation messages and the lines that written()
// makes of its elements. The channel attributes and the Spotify attributes are fed element by
// element through readNamedElements(), while funding and text entries each read a single element
// of their own. Every test function and data row works in a new store and context.
class TestPodcastIndexChannel : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Lives from init() to cleanup(), and so do the objects that insert() returns.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;

    // The entity name comes from the type itself, so the two cannot get out of step. init() must
    // have made the context.
    template <class T>
    T* insert()
    {
        return m_context->insertNewObject<T>(T::entityName());
    }

    // Each element of the snippet by its local name, as the channel reader hands them over.
    template <class Object>
    void readNamedElements(Object* object, const QString& snippet)
    {
        for (const nvl::XMLElement& element : snippetRoot(snippet).elements()) {
            // The name picks the property and the text is its value; the element goes along for
            // what stands in attributes, such as owner or recentCount.
            object->readElementWithName(element.localName(), element.stringValue(), element);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the fixture's setup, so that standard paths already point to the test
        // locations when it asks for them.
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        // Set once for the whole run, and cleanup() does not restore it. A test that changes the
        // default locale must put this one back itself.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        auto store = m_fixture.newStore();
        // Returns from init() on failure, which keeps the dereference below from touching a
        // missing store.
        QVERIFY(store);
        m_context = LibraryTestFixture::newMainContext(*store);
    }

    void cleanup() { m_context.reset(); }

    // The comparison is exact: neither case nor surrounding spaces are forgiven, and whatever is
    // not "yes" counts as unlocked.
    void lockedReadsOnlyALowerCaseYes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("locked");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("Yes") << "Yes" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("padded") << " yes " << false;
    }

    void lockedReadsOnlyALowerCaseYes()
    {
        QFETCH(QString, text);
        QFETCH(bool, locked);
        auto* attributes = insert<NVLPodcastIndexChannelAttributes>();
        // Starts from the opposite value, so the element has to change it. For "Yes" the lock is
        // on beforehand and must be off afterwards, which a reader that merely skipped unknown
        // words would fail.
        attributes->setLocked(!locked);
        readNamedElements(attributes, QStringLiteral("<podcast:locked>%1</podcast:locked>").arg(text));
        QCOMPARE(attributes->locked(), locked);
        QCOMPARE(written(attributes), QStringList{QStringLiteral("podcast:locked|") +
                                                  (locked ? QStringLiteral("yes") : QStringLiteral("no"))});
    }

    // The GUID is derived from the address without its scheme and trailing slashes, so a feed
    // keeps it when it moves from http to https. The rows for both spellings therefore expect one
    // and the same value.
    void guidForFeedURL_data()
    {
        QTest::addColumn<QUrl>("feedURL");
        QTest::addColumn<QString>("guid");
        // The namespace's own example, with and without what is stripped.
        QTest::newRow("https") << QUrl(QStringLiteral("https://mp3s.nashownotes.com/pc20rss.xml"))
                               << QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810");
        QTest::newRow("http, trailing slashes") << QUrl(QStringLiteral("http://mp3s.nashownotes.com/pc20rss.xml//"))
                                                << QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810");
        // Without an address there is nothing to derive from, and the result is empty, not the
        // GUID of an empty text.
        QTest::newRow("no address") << QUrl() << QString();
    }

    void guidForFeedURL()
    {
        QFETCH(QUrl, feedURL);
        QFETCH(QString, guid);
        QCOMPARE(NVLPodcastIndexChannelAttributes::guidForFeedURL(feedURL), guid);
    }

    void guidAndOwnerReadAndWritten()
    {
        auto* attributes = insert<NVLPodcastIndexChannelAttributes>();
        // The medium element is not among those this object keeps: it is passed over here and is
        // missing from the lines written below.
        readNamedElements(attributes, QStringLiteral("<podcast:guid>917393e3-1b1e-5cef-ace4-edaa54e1f810</podcast:guid>"
                                                     "<podcast:locked owner='host@example.org'>yes</podcast:locked>"
                                                     "<podcast:medium>music</podcast:medium>"));
        QCOMPARE(attributes->guid(), QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        QCOMPARE(attributes->lockedOwner(), QStringLiteral("host@example.org"));
        // A locked element without owner leaves the owner alone.
        readNamedElements(attributes, QStringLiteral("<podcast:locked>no</podcast:locked>"));
        QCOMPARE(attributes->lockedOwner(), QStringLiteral("host@example.org"));
        QVERIFY(!attributes->locked());
        // The order is part of the check, with guid before locked. The owner stays in the output
        // even though the lock is now off.
        QCOMPARE(written(attributes), (QStringList{QStringLiteral("podcast:guid|917393e3-1b1e-5cef-ace4-edaa54e1f810"),
                                                   QStringLiteral("podcast:locked|owner=host@example.org|no")}));

        // Clears what a reload might not bring again; otherwise a value removed from the feed
        // would survive, as elements that are absent change nothing. The lock is already off at
        // this point, so the test does not show whether it is reset too.
        attributes->prepareForReload();
        QVERIFY(attributes->guid().isEmpty());
        QVERIFY(attributes->lockedOwner().isEmpty());
        // Nothing entered still writes the lock, as "no".
        QCOMPARE(written(attributes), QStringList{QStringLiteral("podcast:locked|no")});
        // Empty values are valid: guid and owner are checked only once something has been entered.
        QVERIFY(attributes->validate());
    }

    // An empty message column means that no error is expected for that field. Rows fill one field
    // and leave the other empty, except for the last, which shows that both errors are reported
    // together.
    void channelAttributesValidate_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("guidMessage");
        QTest::addColumn<QString>("ownerMessage");
        const QString guidMessage = QStringLiteral("GUID must be 36 characters and contain 4 hyphens.");
        const QString ownerMessage = QStringLiteral("Owner must be an email address.");
        QTest::newRow("a UUID") << "917393e3-1b1e-5cef-ace4-edaa54e1f810"
                                << ""
                                << ""
                                << "";
        // Only length and hyphen count are checked, not hex digits or the places of the hyphens.
        QTest::newRow("any 36 characters with four hyphens") << "abcdefgh-ijkl-mnop-qrst-uvwxyz012345"
                                                             << ""
                                                             << ""
                                                             << "";
        // Still 36 characters long, so the hyphen count alone fails; the row with 35 characters
        // has its four hyphens and fails on length alone.
        QTest::newRow("five hyphens") << "917393e3-1b1e-5cef-ace4-edaa54e1f8-0"
                                      << "" << guidMessage << "";
        QTest::newRow("32 hex digits") << "917393e31b1e5cefaceedaa54e1f8100"
                                       << "" << guidMessage << "";
        QTest::newRow("35 characters") << "917393e3-1b1e-5cef-ace4-edaa54e1f81"
                                       << "" << guidMessage << "";
        QTest::newRow("owner address") << ""
                                       << "host@example.org"
                                       << ""
                                       << "";
        QTest::newRow("owner without @") << ""
                                         << "host"
                                         << "" << ownerMessage;
        // An @ is not enough, there must be something on either side of it. The last row covers
        // the missing right side with "host@".
        QTest::newRow("owner with @ first") << ""
                                            << "@example.org"
                                            << "" << ownerMessage;
        QTest::newRow("both wrong") << "x"
                                    << "host@" << guidMessage << ownerMessage;
    }

    void channelAttributesValidate()
    {
        QFETCH(QString, guid);
        QFETCH(QString, owner);
        QFETCH(QString, guidMessage);
        QFETCH(QString, ownerMessage);
        auto* attributes = insert<NVLPodcastIndexChannelAttributes>();
        attributes->setGuid(guid);
        // The lock is on in each row, so these rows say nothing about how the owner of an unlocked
        // feed is checked.
        attributes->setLocked(true);
        attributes->setLockedOwner(owner);
        QCOMPARE(attributes->validate(), guidMessage.isEmpty() && ownerMessage.isEmpty());
        // A field without an error has no entry, and the missing value turns into an empty string,
        // which matches the empty message column.
        QCOMPARE(attributes->errors().value(QStringLiteral("guid")).toString(), guidMessage);
        QCOMPARE(attributes->errors().value(QStringLiteral("lockedOwner")).toString(), ownerMessage);
    }

    // Name and URL depend on each other: either one alone is an error, while having neither is
    // valid and writes nothing. The name column separates an empty string from a null one, since
    // "" arrives as empty but not null.
    void fundingValidatesAndWrites_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nameMessage");
        QTest::addColumn<QString>("urlMessage");
        QTest::addColumn<QStringList>("elements");
        const QString page = QStringLiteral("https://example.org/support");
        QTest::newRow("both") << page << "Support us"
                              << ""
                              << ""
                              << QStringList{
                                     QStringLiteral("podcast:funding|url=https://example.org/support|Support us")};
        QTest::newRow("name without URL") << ""
                                          << "Support us"
                                          << ""
                                          << "URL must be specified." << QStringList{};
        // Gives the same message as the null name in the next row but is written all the same: an
        // empty name stands for an element without text, a null name for no element.
        QTest::newRow("URL with empty name")
            << page << ""
            << "Name must be specified."
            << "" << QStringList{QStringLiteral("podcast:funding|url=https://example.org/support|")};
        QTest::newRow("URL without name") << page << QString() << "Name must be specified."
                                          << "" << QStringList{};
        QTest::newRow("neither") << "" << QString() << ""
                                 << "" << QStringList{};
        QTest::newRow("128 characters") << page << QString(128, u'n') << ""
                                        << ""
                                        << QStringList{QStringLiteral("podcast:funding|url=") + page + u'|' +
                                                       QString(128, u'n')};
        // One character over the limit is reported, yet the name is written in full. Validation
        // neither shortens a value nor holds it back.
        QTest::newRow("129 characters") << page << QString(129, u'n') << "Name exceeds maximim length (128)."
                                        << ""
                                        << QStringList{QStringLiteral("podcast:funding|url=") + page + u'|' +
                                                       QString(129, u'n')};
    }

    void fundingValidatesAndWrites()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, nameMessage);
        QFETCH(QString, urlMessage);
        QFETCH(QStringList, elements);
        auto* funding = insert<NVLPodcastIndexFunding>();
        funding->setUrl(QUrl(url));
        funding->setName(name);
        QCOMPARE(funding->validate(), nameMessage.isEmpty() && urlMessage.isEmpty());
        QCOMPARE(funding->errors().value(QStringLiteral("name")).toString(), nameMessage);
        QCOMPARE(funding->errors().value(QStringLiteral("url")).toString(), urlMessage);
        // Checked whatever the validation said, as writing depends on what is set and not on
        // whether it is valid.
        QCOMPARE(written(funding), elements);
    }

    void fundingReadFromItsElement()
    {
        auto* funding = insert<NVLPodcastIndexFunding>();
        // The parser resolves the &amp; in both attribute and text, so the properties hold a plain
        // "&".
        QVERIFY(funding->readFromXMLElement(snippetElement(QStringLiteral(
            "<podcast:funding url='https://example.org/a?b=1&amp;c=2'>Back us &amp; more</podcast:funding>"))));
        QCOMPARE(funding->url(), QUrl(QStringLiteral("https://example.org/a?b=1&c=2")));
        QCOMPARE(funding->name(), QStringLiteral("Back us & more"));
        // An element without text is a link with an empty name, written back as it came.
        QVERIFY(funding->readFromXMLElement(snippetElement(QStringLiteral("<podcast:funding/>"))));
        // The same object was read a second time, and an element without a url attribute left the
        // earlier address in place.
        QCOMPARE(funding->url(), QUrl(QStringLiteral("https://example.org/a?b=1&c=2")));
        // Both halves are needed: a null name would also count as empty, but then the element
        // would not be written back.
        QVERIFY(funding->name().isEmpty() && !funding->name().isNull());
        QCOMPARE(written(funding), QStringList{QStringLiteral("podcast:funding|url=https://example.org/a?b=1&c=2|")});
        // Reading succeeds even though the address is refused. Unlike a missing attribute, a
        // script link clears the address that was there before.
        QVERIFY(funding->readFromXMLElement(
            snippetElement(QStringLiteral("<podcast:funding url='javascript:alert(1)'>x</podcast:funding>"))));
        QVERIFY(funding->url().isEmpty());
    }

    // The limit of 4000 characters is inclusive. The purpose attribute is expected only where a
    // purpose is given; an empty and a null one both leave it out.
    void textEntriesValidateAndWrite_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("purposeAttribute");
        QTest::newRow("4000 characters") << 4000 << "verify"
                                         << ""
                                         << "purpose=verify";
        QTest::newRow("4001 characters") << 4001 << ""
                                         << "Txt exceeds maximum length (4,000)"
                                         << "";
        // An empty text is valid and still yields an element, one with nothing in it.
        QTest::newRow("empty text") << 0 << QString() << ""
                                    << "";
    }

    void textEntriesValidateAndWrite()
    {
        QFETCH(int, length);
        QFETCH(QString, purpose);
        QFETCH(QString, message);
        QFETCH(QString, purposeAttribute);
        auto* entry = insert<NVLPodcastIndexFeedTextEntry>();
        // Must be empty but not null, because a null text writes no element at all, as the end of
        // the test shows.
        const QString text = length == 0 ? QStringLiteral("") : QString(length, u't');
        entry->setTxt(text);
        entry->setPurpose(purpose);
        QCOMPARE(entry->validate(), message.isEmpty());
        QCOMPARE(entry->errors().value(QStringLiteral("txt")).toString(), message);
        // Puts the expected line together in the form that written() uses: name, then the
        // attribute if there is one, then the text.
        QStringList line{QStringLiteral("podcast:txt")};
        if (!purposeAttribute.isEmpty()) {
            line.append(purposeAttribute);
        }
        line.append(text);
        QCOMPARE(written(entry), QStringList{line.join(u'|')});

        entry->setTxt(QString());
        QVERIFY(written(entry).isEmpty());
    }

    void textEntriesRead()
    {
        auto* entry = insert<NVLPodcastIndexFeedTextEntry>();
        // A leftover purpose shows that reading an element without the attribute resets it to
        // null. This differs from the funding address and the lock's owner, which stay when their
        // attribute is missing.
        entry->setPurpose(QStringLiteral("old"));
        QVERIFY(entry->readFromXMLElement(snippetElement(QStringLiteral("<podcast:txt>note</podcast:txt>"))));
        QCOMPARE(entry->txt(), QStringLiteral("note"));
        QVERIFY(entry->purpose().isNull());
        QVERIFY(entry->readFromXMLElement(
            snippetElement(QStringLiteral("<podcast:txt purpose='applepodcastsverify'>abc</podcast:txt>"))));
        QCOMPARE(entry->purpose(), QStringLiteral("applepodcastsverify"));
    }

    // A count above zero turns the limit on. Zero, a missing attribute and an unreadable number
    // all give a count of 0 and leave the switch as it was, which is why limitBefore differs
    // between the rows.
    void spotifyLimitRead_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<bool>("limitBefore");
        QTest::addColumn<qint64>("recentCount");
        QTest::addColumn<bool>("limitAfter");
        QTest::newRow("three") << "<spotify:limit recentCount='3'/>" << false << qint64(3) << true;
        QTest::newRow("zero, limit off") << "<spotify:limit recentCount='0'/>" << false << qint64(0) << false;
        QTest::newRow("zero, limit on") << "<spotify:limit recentCount='0'/>" << true << qint64(0) << true;
        QTest::newRow("no attribute") << "<spotify:limit/>" << true << qint64(0) << true;
        QTest::newRow("not a number") << "<spotify:limit recentCount='many'/>" << false << qint64(0) << false;
    }

    void spotifyLimitRead()
    {
        QFETCH(QString, element);
        QFETCH(bool, limitBefore);
        QFETCH(qint64, recentCount);
        QFETCH(bool, limitAfter);
        auto* spotify = insert<NVLSpotifyChannelAttributes>();
        spotify->setLimitRecentEpisodes(limitBefore);
        // Any value that no row expects would do: a count of 0 afterwards must then come from
        // reading and cannot be a default left untouched.
        spotify->setRecentCount(7);
        readNamedElements(spotify, element);
        QCOMPARE(spotify->recentCount(), recentCount);
        QCOMPARE(spotify->limitRecentEpisodes(), limitAfter);
    }

    void spotifyElementsWritten()
    {
        auto* spotify = insert<NVLSpotifyChannelAttributes>();
        // A fresh object adds nothing to the channel, unlike the Podcast Index attributes, which
        // write their lock even when nothing was entered.
        QVERIFY(written(spotify).isEmpty());
        // The count above zero also switches the limit on, which the limit line below depends on.
        // The unknown element is ignored.
        readNamedElements(spotify,
                          QStringLiteral("<spotify:countryOfOrigin>gb ie</spotify:countryOfOrigin>"
                                         "<spotify:limit recentCount='12000'/><spotify:other>x</spotify:other>"));
        // Locale-aware output would group the digits, as 12.000 in German or 12,000 in English;
        // the attribute must be the bare 12000 under either.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QStringList lines = written(spotify);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German locale to the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(lines, (QStringList{QStringLiteral("spotify:countryOfOrigin|gb ie"),
                                     QStringLiteral("spotify:limit|recentCount=12000|")}));
        // The switch alone decides whether the element is written; the count was not touched here.
        spotify->setLimitRecentEpisodes(false);
        QCOMPARE(written(spotify), QStringList{QStringLiteral("spotify:countryOfOrigin|gb ie")});
    }

    void spotifyEditsKeepLimitAndCountTogether()
    {
        auto* spotify = insert<NVLSpotifyChannelAttributes>();
        // The validators take the proposed value by reference and could alter it, so it is
        // compared again afterwards. What changes here is the other property: approving the limit
        // leaves the count at 1, since a limit of zero episodes would make no sense.
        QVariant on(true);
        QVERIFY(spotify->validateLimitRecentEpisodes(on));
        QCOMPARE(on, QVariant(true));
        QCOMPARE(spotify->recentCount(), qint64(1));
        // Set by hand, because the steps below start from a limit that is on.
        spotify->setLimitRecentEpisodes(true);

        QVariant five(5);
        QVERIFY(spotify->validateRecentCount(five));
        QVERIFY(spotify->limitRecentEpisodes());
        // An edit to zero turns the limit off, whereas a zero read from a feed leaves the switch
        // alone. The proposed value itself stays 0.
        QVariant zero(0);
        QVERIFY(spotify->validateRecentCount(zero));
        QCOMPARE(zero, QVariant(0));
        QVERIFY(!spotify->limitRecentEpisodes());

        // Not numbers: nothing changes.
        spotify->setLimitRecentEpisodes(true);
        // The text could be converted to 0, but it is the type that counts: were it taken as a
        // number, the limit would be switched off as above.
        QVariant text(QStringLiteral("0"));
        QVERIFY(spotify->validateRecentCount(text));
        QVERIFY(spotify->limitRecentEpisodes());
    }
};

// Nothing here draws or opens a window, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestPodcastIndexChannel)
#include "tst_podcastindexchannel.moc"
