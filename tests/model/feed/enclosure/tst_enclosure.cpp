/*
 * Checks how a feed item's enclosure behaves, from rewriting its URL with measurement prefixes,
 * through reading, writing and validating it, to taking over a local file that waits for upload. A
 * slot whose name ends in _data fills a table, and Qt Test then runs the slot of the same name
 * once per row, handing it the columns through QFETCH. The library folder is set up once for the
 * whole run, while init opens a store before a test or row and cleanup closes it afterwards. Tests
 * build their own feed and item in the open context through newItem, so settings changed in one
 * test do not reach another. The one piece of state outside the store is the strict validation
 * default, which cleanup removes.
 */
#include "../../LibraryTestFixture.h"

#include "model/NVLLibraryObject.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feed/URLExtensions.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using nvl::ManagedObjectContext;
using nvl::XMLDocument;
using nvl::XMLElement;

namespace {

// A user default belongs to the whole process and not to the store, so closing the store does not
// reset it. validationMessages writes it for each of its rows and cleanup takes it out again;
// otherwise a strict row would change the verdicts of tests that run later.
const QString StrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");

// Strict parsing refuses malformed text instead of repairing it, so a typing error in a row shows
// up as a failed comparison and is not quietly turned into another valid URL.
QUrl url(const char* text)
{
    return QUrl(QString::fromUtf8(text), QUrl::StrictMode);
}

// Gives a default constructed element when the text does not parse, so callers need not test the
// document themselves. The returned element is used after the local document variable is gone, so
// it has to stay usable on its own.
XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// The publishing settings that decide the prefix of written enclosure URLs.
struct RedirectSettings {
    // The order of the four members matters: rows fill the struct by position, as in
    // RedirectSettings{false, true, url, false} for a generic prefix without scheme. A new member
    // belongs at the end, or those rows change their meaning. When podTrac and redirect are both
    // on, the PodTrac prefix is the one written.
    bool podTrac = false;
    bool redirect = false;
    QUrl redirectURL;
    bool includeScheme = false;
};

// Sets all four values, the switched-off ones too, so a row states the complete redirect
// configuration and does not depend on what a new feed starts with.
void applyRedirectSettings(NVLFeedPublishingSettings* settings, const RedirectSettings& redirect)
{
    settings->setEnablePodTracRedirects(redirect.podTrac);
    settings->setRedirectEnclosureURLs(redirect.redirect);
    settings->setEnclosureRedirectURL(redirect.redirectURL);
    settings->setIncludeSchemeInEnclosureRedirectURLQuery(redirect.includeScheme);
}

} // namespace

// Lets the struct travel through a QVariant, which the table columns and QFETCH need. The macro
// specialises a Qt template, so it has to stand at global scope, after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(RedirectSettings)

class TestEnclosure final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these three by name: initTestCase once before the first test, init before and
    // cleanup after every test function, and for table-driven ones around every single row. Each
    // row therefore starts with a store of its own.
    void initTestCase();
    void init();
    void cleanup();

    // Redirect prefixes
    void podTracRedirectAdded_data();
    void podTracRedirectAdded();
    void podTracRedirectRemoved_data();
    void podTracRedirectRemoved();
    void podTracRoundTrip_data();
    void podTracRoundTrip();
    void redirectURLAdded_data();
    void redirectURLAdded();
    void redirectURLRemoved_data();
    void redirectURLRemoved();

    // The enclosure
    void mimeTypeForExtension_data();
    void mimeTypeForExtension();
    void readElement_data();
    void readElement();
    void writtenElementReadsBack_data();
    void writtenElementReadsBack();
    void enclosureWrittenWithAType_data();
    void enclosureWrittenWithAType();
    void appcastAttributes();
    void validationMessages_data();
    void validationMessages();
    void applePodcastsCheck_data();
    void applePodcastsCheck();
    void undoableSetters();
    void lengthValidationTurnsNoValueIntoZero();
    void editorBoxes_data();
    void editorBoxes();
    void preview();

    // A local file taken over
    void takeOverFile_data();
    void takeOverFile();
    void sameFileTwiceKeepsUploadFlag();
    void appcastSignaturesGoWithTheirFile_data();
    void appcastSignaturesGoWithTheirFile();
    void refusedFilesLeaveEnclosureUnchanged_data();
    void refusedFilesLeaveEnclosureUnchanged();
    void urlFollowsPendingUpload();
    void readingOtherURLMakesManualEnclosure_data();
    void readingOtherURLMakesManualEnclosure();
    void validationWithUpload();
    void rereadFileReplacesOnlyWhatWasRead_data();
    void rereadFileReplacesOnlyWhatWasRead();

private:
    // Both switches are off by default, which gives an item of a plain feed. Tests that need
    // podcast attributes or the appcast companion have to ask for them here.
    NVLFeedItem* newItem(bool podcasts = false, bool appcast = false);
    // An item of a feed whose channel link is where uploaded files are published.
    NVLFeedItem* newItemWithChannelLink(const QUrl& link);
    // Returns an empty URL when the file cannot be written in full. Tests check the result either
    // directly or through the takeover that is given the URL.
    QUrl localFile(const QString& name, qint64 size);

    // Stays for the whole run, so files written by one test or row are still on disk for the next.
    // Names may be reused because localFile rewrites the whole file.
    LibraryTestFixture m_library;
};

void TestEnclosure::initTestCase()
{
    // The rules are in place before the library is set up, so its messages are already covered.
    // They silence one level of each category; warnings from both still appear in the test output.
    QLoggingCategory::setFilterRules(
        QStringLiteral("nivolo.model.feed.info=false\nnivolo.model.librarymanager.debug=false"));
    auto setUp = m_library.setUp();
    // The message argument may be evaluated even when the condition holds, so the error is asked
    // for only after the result has been found to be a failure.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestEnclosure::init()
{
    // A failed check in init makes Qt Test skip the test function that would follow, so no test
    // runs with a context that was not opened.
    QVERIFY(openStore(m_library));
}

void TestEnclosure::cleanup()
{
    closeStore();
    nvl::UserDefaults::standardUserDefaults().remove(StrictValidationKey);
}

// Every call makes a feed of its own, so two items from here share no settings. The extension
// switches are set before updateForFeedExtensions and before the item is added, because tests
// expect the new item to arrive with what the extensions need, such as the sparkleEnclosure() of
// an appcast item. The objects live in m_context; callers hold plain pointers and do not delete
// them.
NVLFeedItem* TestEnclosure::newItem(bool podcasts, bool appcast)
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(podcasts);
    feed->settings()->setUseSparkleExtension(appcast);
    feed->updateForFeedExtensions();
    return feed->addNewItemAsDraft(false);
}

// The link is stored on the feed's channel and not copied into the item. A test can therefore
// change it later and see the address of a waiting upload move with it, as urlFollowsPendingUpload
// does.
NVLFeedItem* TestEnclosure::newItemWithChannelLink(const QUrl& link)
{
    NVLFeedItem* item = newItem();
    item->feed()->channel()->setLink(link);
    return item;
}

// Opening for writing truncates, so calling this again with the same name replaces the file:
// same.mp3 is first 10 bytes long and then 20. The content is one repeated letter, which leaves
// name, size and time as what tells these files apart.
QUrl TestEnclosure::localFile(const QString& name, qint64 size)
{
    QFile file(m_library.filePath(name));
    // A short write counts as a failure, since tests compare the enclosure's length with the size
    // asked for. The file is closed when the function returns, so the bytes are out of the buffer
    // before a caller looks at it.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size) {
        return {};
    }
    return QUrl::fromLocalFile(file.fileName());
}

// ---- Redirect prefixes

void TestEnclosure::podTracRedirectAdded_data()
{
    QTest::addColumn<QUrl>("media");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("https media file") << url("https://host/show/ep1.mp3")
                                      << url("https://dts.podtrac.com/redirect.mp3/host/show/ep1.mp3");
    // The media's scheme is not written into the path, so the prefix has to carry it.
    // URLWithoutPodTracRedirect takes it back from there; an http file put behind an https prefix
    // in this form would come back as https.
    QTest::newRow("http keeps its scheme")
        << url("http://cdn.example.com/a/b.m4a") << url("http://dts.podtrac.com/redirect.m4a/cdn.example.com/a/b.m4a");
    // The dot stays even when no extension follows it. The form then has the same number of
    // segments as with an extension, and the removal finds the media host in the same place.
    QTest::newRow("no extension") << url("https://host/stream") << url("https://dts.podtrac.com/redirect./host/stream");
    // The service hands the request on with the query: the server must see it as one.
    QTest::newRow("query stays a query") << url("https://host/ep1.mp3?token=1&x=2")
                                         << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3?token=1&x=2");
    QTest::newRow("behind another measurement service, with a query")
        << url("https://chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss")
        << url("https://dts.podtrac.com/redirect.mp3/chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss");
    // The path is moved in its encoded form: %20 must neither be decoded to a space nor encoded
    // once more to %2520.
    QTest::newRow("escapes stay as they are") << url("https://host/my%20show/ep%201.mp3")
                                              << url("https://dts.podtrac.com/redirect.mp3/host/my%20show/ep%201.mp3");
    // The port moves into the path as part of the media host's text. If it stayed in the port
    // field of the URL, the request would go to port 8443 of the redirect service.
    QTest::newRow("port stays with the media host")
        << url("https://host:8443/ep.mp3") << url("https://dts.podtrac.com/redirect.mp3/host:8443/ep.mp3");
    QTest::newRow("already on the redirect host") << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3")
                                                  << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3");
    // The second host uses a longer form with /pts in front, and it too counts as already
    // redirected. A check for the first host alone would stack a prefix here.
    QTest::newRow("already on the second host") << url("https://www.podtrac.com/pts/redirect.mp3/host/ep1.mp3")
                                                << url("https://www.podtrac.com/pts/redirect.mp3/host/ep1.mp3");
    // An empty URL stays empty and gets no bare prefix. It is the one row in which the result must
    // not count as a PodTrac URL.
    QTest::newRow("no URL") << QUrl() << QUrl();
}

void TestEnclosure::podTracRedirectAdded()
{
    QFETCH(QUrl, media);
    QFETCH(QUrl, expected);
    const QUrl redirected = URLExtensions::URLWithPodTracRedirect(media);
    // Both sides are compared as fully encoded text, so a changed escape in path or query shows,
    // and a failure prints the exact strings.
    QCOMPARE(redirected.toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded));
    QCOMPARE(URLExtensions::isPodTracURL(redirected), !media.isEmpty());
    // A second pass never stacks a second prefix.
    QCOMPARE(URLExtensions::URLWithPodTracRedirect(redirected), redirected);
}

void TestEnclosure::podTracRedirectRemoved_data()
{
    // Removal is the reverse walk: check the host, skip the redirect segment, take the next
    // segment as the media host and the rest as its path. From /redirect.mp3/host/show/ep1.mp3
    // that leaves host and /show/ep1.mp3, with the scheme of the redirect.
    QTest::addColumn<QUrl>("redirected");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("redirect host") << url("https://dts.podtrac.com/redirect.mp3/host/show/ep1.mp3")
                                   << url("https://host/show/ep1.mp3");
    QTest::newRow("second host, its scheme for the media")
        << url("http://www.podtrac.com/pts/redirect.m4a/cdn.example.com/a.m4a") << url("http://cdn.example.com/a.m4a");
    QTest::newRow("empty extension") << url("https://dts.podtrac.com/redirect./host/stream")
                                     << url("https://host/stream");
    // The extension in the redirect segment is not compared with that of the file. Requiring a
    // match would leave the prefix on URLs such as this one, where mp3 stands before an .mpeg
    // file.
    QTest::newRow("extension segment unlike the file's")
        << url("https://dts.podtrac.com/redirect.mp3/host/episode.mpeg") << url("https://host/episode.mpeg");
    // An encoded question mark is part of the path and stays encoded. Decoding it on the way would
    // turn the end of the file name into a query and so address another resource.
    QTest::newRow("query encoded into the path")
        << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3%3Ftoken=1") << url("https://host/ep1.mp3%3Ftoken=1");
    QTest::newRow("media query stays a query")
        << url("https://dts.podtrac.com/redirect.mp3/chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss")
        << url("https://chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss");
    // Here the media is a complete URL in the query and not a host and path behind a slash. Its
    // own scheme and host are used, and nothing is taken from the service's URL.
    QTest::newRow("older query form keeps the media's scheme and host")
        << url("http://www.podtrac.com/pts/redirect.mp3?http://www.example.com/shows/ep62.mp3")
        << url("http://www.example.com/shows/ep62.mp3");
    QTest::newRow("media URL with its scheme in the path")
        << url("https://dts.podtrac.com/redirect.mp3/https://cdn.example.org/shows/ep3.mp3")
        << url("https://cdn.example.org/shows/ep3.mp3");
    // A scheme written out in the path goes before the scheme of the service. Only a media part
    // without one inherits it.
    QTest::newRow("http media behind the https service")
        << url("https://dts.podtrac.com/redirect.mp3/http://cdn.example.org/ep4.mp3")
        << url("http://cdn.example.org/ep4.mp3");
    // The path has the right form, but the host decides whether it is a redirect at all.
    QTest::newRow("other host untouched")
        << url("https://example.com/redirect.mp3/host/ep1.mp3") << url("https://example.com/redirect.mp3/host/ep1.mp3");
    // Shorter than the form or not of the form: nothing to remove, nothing read past the end.
    QTest::newRow("host only") << url("https://dts.podtrac.com") << url("https://dts.podtrac.com");
    QTest::newRow("root") << url("https://dts.podtrac.com/") << url("https://dts.podtrac.com/");
    QTest::newRow("form without slash") << url("https://dts.podtrac.com/redirect.mp3")
                                        << url("https://dts.podtrac.com/redirect.mp3");
    QTest::newRow("form without media") << url("https://dts.podtrac.com/redirect.mp3/")
                                        << url("https://dts.podtrac.com/redirect.mp3/");
    // Each host is known by its own form: the second one needs /pts before the redirect segment,
    // so this URL is left as it is.
    QTest::newRow("second host, redirect host's form") << url("https://www.podtrac.com/redirect.mp3/host/a.mp3")
                                                       << url("https://www.podtrac.com/redirect.mp3/host/a.mp3");
    QTest::newRow("second host, short") << url("https://www.podtrac.com/pts") << url("https://www.podtrac.com/pts");
}

void TestEnclosure::podTracRedirectRemoved()
{
    QFETCH(QUrl, redirected);
    QFETCH(QUrl, expected);
    QCOMPARE(URLExtensions::URLWithoutPodTracRedirect(redirected).toString(QUrl::FullyEncoded),
             expected.toString(QUrl::FullyEncoded));
}

void TestEnclosure::podTracRoundTrip_data()
{
    QTest::addColumn<QUrl>("media");
    QTest::newRow("https") << url("https://host/show/ep1.mp3");
    QTest::newRow("http with port") << url("http://host:8080/a/b/c.m4a");
    QTest::newRow("escaped path") << url("https://host/my%20show/%C3%A9p.mp3");
    QTest::newRow("without extension") << url("https://host/feed/stream");
    QTest::newRow("with a query") << url("https://host/ep1.mp3?source=rss&t=1");
}

void TestEnclosure::podTracRoundTrip()
{
    QFETCH(QUrl, media);
    const QUrl redirected = URLExtensions::URLWithPodTracRedirect(media);
    // Without this check the round trip would also pass if both functions returned their argument
    // untouched.
    QVERIFY(redirected != media);
    QCOMPARE(URLExtensions::URLWithoutPodTracRedirect(redirected), media);
}

void TestEnclosure::redirectURLAdded_data()
{
    QTest::addColumn<QUrl>("media");
    QTest::addColumn<QUrl>("redirect");
    QTest::addColumn<bool>("includeScheme");
    QTest::addColumn<QUrl>("expected");

    // The trailing slash is part of the prefix. The media is appended as text, without a separator
    // being added, which is also what makes the query parameter form further down work.
    const QUrl redirect = url("https://measure.example/track/");
    QTest::newRow("without scheme") << url("https://host/show/ep1.mp3") << redirect << false
                                    << url("https://measure.example/track/host/show/ep1.mp3");
    QTest::newRow("with scheme") << url("https://host/show/ep1.mp3") << redirect << true
                                 << url("https://measure.example/track/https://host/show/ep1.mp3");
    // The redirect ends in "u=", so the media URL becomes the value of a query parameter. The
    // addition must work on the text of the whole URL; appending to the path alone would put the
    // media before the question mark.
    QTest::newRow("query parameter form") << url("http://host/ep1.mp3") << url("https://measure.example/r?u=") << true
                                          << url("https://measure.example/r?u=http://host/ep1.mp3");
    QTest::newRow("already prefixed") << url("https://measure.example/track/host/ep1.mp3") << redirect << false
                                      << url("https://measure.example/track/host/ep1.mp3");
    // Adding ignores letter case when it looks for an existing prefix, so no second one is
    // stacked. Removal is stricter and leaves the same URL alone, as the row for other letter case
    // in redirectURLRemoved_data shows.
    QTest::newRow("already prefixed in other letter case")
        << url("https://measure.example/TRACK/host/ep1.mp3") << redirect << false
        << url("https://measure.example/TRACK/host/ep1.mp3");
    // The media has 11 characters and the prefix 30, so the comparison has to cope with text that
    // ends before the prefix does.
    QTest::newRow("media shorter than the prefix")
        << url("https://h/a") << redirect << false << url("https://measure.example/track/h/a");
    // With no redirect URL there is nothing to put in front, and the media must come back
    // unchanged.
    QTest::newRow("no redirect URL") << url("https://host/ep1.mp3") << QUrl() << false << url("https://host/ep1.mp3");
}

void TestEnclosure::redirectURLAdded()
{
    QFETCH(QUrl, media);
    QFETCH(QUrl, redirect);
    QFETCH(bool, includeScheme);
    QFETCH(QUrl, expected);
    const QUrl redirected = URLExtensions::URLWithRedirectURL(media, redirect, includeScheme);
    QCOMPARE(redirected.toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded));
    // A second pass with the same arguments must change nothing, whether the first one added the
    // prefix, found it in place or had none to add.
    QCOMPARE(URLExtensions::URLWithRedirectURL(redirected, redirect, includeScheme), redirected);
}

void TestEnclosure::redirectURLRemoved_data()
{
    QTest::addColumn<QUrl>("redirected");
    QTest::addColumn<QUrl>("redirect");
    QTest::addColumn<QUrl>("expected");

    const QUrl redirect = url("https://measure.example/track/");
    // What remains after the prefix is host/show/ep1.mp3, which has no scheme. It takes the one of
    // the redirect URL; the next row shows the same with http.
    QTest::newRow("without scheme takes the redirect's scheme")
        << url("https://measure.example/track/host/show/ep1.mp3") << redirect << url("https://host/show/ep1.mp3");
    QTest::newRow("http redirect gives http media")
        << url("http://measure.example/track/host/ep1.mp3") << url("http://measure.example/track/")
        << url("http://host/ep1.mp3");
    QTest::newRow("with scheme kept as it is")
        << url("https://measure.example/track/https://host/ep1.mp3") << redirect << url("https://host/ep1.mp3");
    QTest::newRow("http media behind https redirect")
        << url("https://measure.example/track/http://host/ep1.mp3") << redirect << url("http://host/ep1.mp3");
    // The remainder starts with the letters "http" but has no scheme. Looking at those letters
    // alone would take httpbin.org/ep1.mp3 for a complete URL and leave it without its https.
    QTest::newRow("host named like a scheme")
        << url("https://measure.example/track/httpbin.org/ep1.mp3") << redirect << url("https://httpbin.org/ep1.mp3");
    QTest::newRow("other letter case is not prefixed") << url("https://measure.example/TRACK/host/ep1.mp3") << redirect
                                                       << url("https://measure.example/TRACK/host/ep1.mp3");
    QTest::newRow("not prefixed") << url("https://host/ep1.mp3") << redirect << url("https://host/ep1.mp3");
    QTest::newRow("shorter than the prefix")
        << url("https://measure.example/") << redirect << url("https://measure.example/");
    // Cutting the prefix here would leave no media URL at all, so the URL is kept whole.
    QTest::newRow("the prefix alone") << redirect << redirect << redirect;
    QTest::newRow("no redirect URL") << url("https://host/ep1.mp3") << QUrl() << url("https://host/ep1.mp3");
}

void TestEnclosure::redirectURLRemoved()
{
    QFETCH(QUrl, redirected);
    QFETCH(QUrl, redirect);
    QFETCH(QUrl, expected);
    QCOMPARE(URLExtensions::URLWithoutRedirectURL(redirected, redirect).toString(QUrl::FullyEncoded),
             expected.toString(QUrl::FullyEncoded));
}

// ---- The enclosure

void TestEnclosure::mimeTypeForExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mp3") << "mp3"
                         << "audio/mpeg";
    QTest::newRow("m4a") << "m4a"
                         << "audio/x-m4a";
    QTest::newRow("m4b") << "m4b"
                         << "audio/x-m4b";
    QTest::newRow("m4v") << "m4v"
                         << "video/x-m4v";
    QTest::newRow("mp4") << "mp4"
                         << "video/mp4";
    QTest::newRow("mov") << "mov"
                         << "video/quicktime";
    QTest::newRow("pdf") << "pdf"
                         << "application/pdf";
    // This lookup is exact and knows only a small table. Upper-case extensions and types such as
    // ogg are found elsewhere: takeOverFile expects audio/mpeg for Talk.MP3 and audio/ogg for
    // episode.ogg although both miss here.
    QTest::newRow("upper case has no entry") << "MP3" << QString();
    QTest::newRow("other extension") << "ogg" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestEnclosure::mimeTypeForExtension()
{
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(NVLItemEnclosure::preferredMIMETypeForFileExtension(extension), expected);
}

void TestEnclosure::readElement_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<RedirectSettings>("settings");
    QTest::addColumn<QUrl>("expectedURL");
    QTest::addColumn<qint64>("expectedLength");
    QTest::addColumn<QString>("expectedType");

    const RedirectSettings none;
    const RedirectSettings generic{false, true, url("https://measure.example/track/"), false};
    QTest::newRow("plain") << "<enclosure url=\"https://host/ep1.mp3\" length=\"1234\" type=\"audio/mpeg\"/>" << none
                           << url("https://host/ep1.mp3") << qint64(1234) << "audio/mpeg";
    // Whether the feed measures through it the feed reader decides from every enclosure of the
    // document: until then the URL stays as the feed wrote it, whatever the switch says now.
    const RedirectSettings podTrac{true, false, {}, false};
    QTest::newRow("PodTrac prefix kept where the feed measures")
        << "<enclosure url=\"https://dts.podtrac.com/redirect.mp3/host/ep1.mp3\" length=\"5\" type=\"audio/mpeg\"/>"
        << podTrac << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3") << qint64(5) << "audio/mpeg";
    QTest::newRow("second PodTrac host")
        << "<enclosure url=\"https://www.podtrac.com/pts/redirect.mp3/host/ep1.mp3\" type=\"audio/mpeg\"/>" << podTrac
        << url("https://www.podtrac.com/pts/redirect.mp3/host/ep1.mp3") << qint64(0) << "audio/mpeg";
    QTest::newRow("PodTrac prefix kept where the feed does not measure")
        << "<enclosure url=\"https://dts.podtrac.com/redirect.mp3/host/ep1.mp3\" length=\"5\" type=\"audio/mpeg\"/>"
        << none << url("https://dts.podtrac.com/redirect.mp3/host/ep1.mp3") << qint64(5) << "audio/mpeg";
    // The generic prefix can be recognised from the feed's own setting, so reading removes it at
    // once. The following row has the same element without the setting and keeps the URL as
    // written.
    QTest::newRow("generic prefix removed while redirecting")
        << "<enclosure url=\"https://measure.example/track/host/ep1.mp3\" length=\"7\" type=\"audio/mpeg\"/>" << generic
        << url("https://host/ep1.mp3") << qint64(7) << "audio/mpeg";
    QTest::newRow("generic prefix kept when not redirecting")
        << "<enclosure url=\"https://measure.example/track/host/ep1.mp3\" length=\"7\" type=\"audio/mpeg\"/>" << none
        << url("https://measure.example/track/host/ep1.mp3") << qint64(7) << "audio/mpeg";
    // A length with trailing text counts as no number at all: the result is 0, not the 12 it
    // starts with.
    QTest::newRow("length not a number")
        << "<enclosure url=\"https://host/a.mp3\" length=\"12 MB\" type=\"audio/mpeg\"/>" << none
        << url("https://host/a.mp3") << qint64(0) << "audio/mpeg";
    // 6000000000 is larger than the 4294967295 that an unsigned 32-bit number can hold, so the row
    // fails if the length is narrowed anywhere on the way.
    QTest::newRow("64-bit length")
        << "<enclosure url=\"https://host/a.mov\" length=\"6000000000\" type=\"video/quicktime\"/>" << none
        << url("https://host/a.mov") << qint64(6000000000) << "video/quicktime";
    QTest::newRow("no type: the extension's") << "<enclosure url=\"https://host/a.mp3\" length=\"3\"/>" << none
                                              << url("https://host/a.mp3") << qint64(3) << "audio/mpeg";
    QTest::newRow("no type: a media extension the table lacks")
        << "<enclosure url=\"https://host/a.ogg\" length=\"3\"/>" << none << url("https://host/a.ogg") << qint64(3)
        << "audio/ogg";
    // Only media extensions tell a type: a script or a bare path leaves it to validation.
    QTest::newRow("empty type, unknown extension")
        << "<enclosure url=\"https://host/a.xyz123\" length=\"3\" type=\"\"/>" << none << url("https://host/a.xyz123")
        << qint64(3) << QString();
    QTest::newRow("no type, script extension")
        << "<enclosure url=\"https://cdn.example.org/get.php?id=7\" length=\"3\"/>" << none
        << url("https://cdn.example.org/get.php?id=7") << qint64(3) << QString();
    QTest::newRow("no type, no extension") << "<enclosure url=\"https://cdn.example.org/media/7\" length=\"3\"/>"
                                           << none << url("https://cdn.example.org/media/7") << qint64(3) << QString();
    // An empty address does not stop the reading; length and type are still taken from the
    // element. Validation later reports that they stand there without a URL.
    QTest::newRow("empty url") << "<enclosure url=\"\" length=\"3\" type=\"audio/mpeg\"/>" << none << QUrl()
                               << qint64(3) << "audio/mpeg";
    QTest::newRow("no attributes") << "<enclosure/>" << none << QUrl() << qint64(0) << QString();
}

void TestEnclosure::readElement()
{
    QFETCH(QString, xml);
    QFETCH(RedirectSettings, settings);
    QFETCH(QUrl, expectedURL);
    QFETCH(qint64, expectedLength);
    QFETCH(QString, expectedType);

    NVLFeedItem* item = newItem();
    applyRedirectSettings(item->feed()->publishingSettings(), settings);
    NVLItemEnclosure* enclosure = item->enclosure();
    // Gives the enclosure a type from before the reading. In the rows whose element yields no type
    // it must be gone afterwards, which a fresh enclosure could not show.
    enclosure->setType(QStringLiteral("stale/type"));
    QVERIFY(enclosure->readFromXMLElement(parseElement(xml)));
    QCOMPARE(enclosure->url(), expectedURL);
    QCOMPARE(enclosure->length(), expectedLength);
    QCOMPARE(enclosure->type(), expectedType);
    // Comparing a null string with an empty one succeeds, so nullness is checked separately: an
    // element without a usable type has to leave a null type, even where it says type="".
    QCOMPARE(enclosure->type().isNull(), expectedType.isNull());
    // The feed was made without the appcast switch, so reading an element must not create a
    // companion.
    QVERIFY(!enclosure->sparkleEnclosure());
}

void TestEnclosure::writtenElementReadsBack_data()
{
    QTest::addColumn<RedirectSettings>("settings");
    QTest::addColumn<QString>("expectedXML");

    QTest::newRow("no prefix") << RedirectSettings{}
                               << "<item><enclosure url=\"https://host/show/ep%201.mp3\" length=\"6000000000\" "
                                  "type=\"audio/mpeg\"/></item>";
    QTest::newRow("PodTrac") << RedirectSettings{true, false, {}, false}
                             << "<item><enclosure url=\"https://dts.podtrac.com/redirect.mp3/host/show/ep%201.mp3\" "
                                "length=\"6000000000\" type=\"audio/mpeg\"/></item>";
    // One prefix at most is written. With both switches on the generic one is left out entirely,
    // including its option to keep the scheme.
    QTest::newRow("PodTrac wins over the generic prefix")
        << RedirectSettings{true, true, url("https://measure.example/track/"), true}
        << "<item><enclosure url=\"https://dts.podtrac.com/redirect.mp3/host/show/ep%201.mp3\" "
           "length=\"6000000000\" type=\"audio/mpeg\"/></item>";
    QTest::newRow("generic without scheme")
        << RedirectSettings{false, true, url("https://measure.example/track/"), false}
        << "<item><enclosure url=\"https://measure.example/track/host/show/ep%201.mp3\" "
           "length=\"6000000000\" type=\"audio/mpeg\"/></item>";
    QTest::newRow("generic with scheme")
        << RedirectSettings{false, true, url("https://measure.example/track/"), true}
        << "<item><enclosure url=\"https://measure.example/track/https://host/show/ep%201.mp3\" "
           "length=\"6000000000\" type=\"audio/mpeg\"/></item>";
    // The redirect URL and the scheme option are still filled in, but the switch alone decides:
    // the media URL is written bare.
    QTest::newRow("generic switched off") << RedirectSettings{false, false, url("https://measure.example/track/"), true}
                                          << "<item><enclosure url=\"https://host/show/ep%201.mp3\" "
                                             "length=\"6000000000\" type=\"audio/mpeg\"/></item>";
}

void TestEnclosure::writtenElementReadsBack()
{
    QFETCH(RedirectSettings, settings);
    QFETCH(QString, expectedXML);

    NVLFeedItem* item = newItem();
    applyRedirectSettings(item->feed()->publishingSettings(), settings);
    NVLItemEnclosure* enclosure = item->enclosure();
    // The escaped space and the length beyond 32 bits go through writing, parsing and reading, so
    // a loss at any of these steps shows in the comparisons.
    const QUrl media = url("https://host/show/ep%201.mp3");
    enclosure->setUrl(media);
    enclosure->setLength(6000000000);
    enclosure->setType(QStringLiteral("audio/mpeg"));

    XMLElement itemElement = XMLElement::create(QStringLiteral("item"));
    enclosure->writeToElement(itemElement);
    QCOMPARE(itemElement.XMLString(), expectedXML);
    // The stored URL never carries the prefix.
    QCOMPARE(enclosure->url(), media);

    // The written text, parsed again, reads back into the plain media URL; the PodTrac prefix
    // stays until the feed reader has seen that every enclosure of the document carries it.
    NVLFeedItem* other = newItem();
    // The second item belongs to another feed, which needs the same settings: the generic prefix
    // is removed on reading only when the reading feed redirects through the same URL.
    applyRedirectSettings(other->feed()->publishingSettings(), settings);
    const XMLElement parsed = parseElement(itemElement.XMLString());
    QCOMPARE(parsed.elementsForName(QStringLiteral("enclosure")).size(), 1);
    QVERIFY(other->enclosure()->readFromXMLElement(parsed.elementsForName(QStringLiteral("enclosure")).first()));
    QCOMPARE(other->enclosure()->url(), settings.podTrac ? enclosure->urlToPublish() : media);
    QCOMPARE(other->enclosure()->length(), qint64(6000000000));
    QCOMPARE(other->enclosure()->type(), QStringLiteral("audio/mpeg"));
}

// An enclosure is written when it has a URL, whatever its stored type: RSS requires one, and a
// media file extension gives it. Without a URL nothing is written.
void TestEnclosure::enclosureWrittenWithAType_data()
{
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("type");
    // Null: no enclosure element.
    QTest::addColumn<QString>("written");
    QTest::newRow("type without URL") << QUrl() << QStringLiteral("audio/mpeg") << QString();
    QTest::newRow("no type, MP3 file") << url("https://host/a.mp3") << QString() << QStringLiteral("audio/mpeg");
    // On writing, the type is also found for an upper-case extension, unlike in the exact lookup
    // of preferredMIMETypeForFileExtension. The next row has a type of one blank, which counts as
    // missing and not as a stored type.
    QTest::newRow("empty type, upper-case extension")
        << url("https://host/B.M4A") << QStringLiteral("") << QStringLiteral("audio/x-m4a");
    QTest::newRow("blank type, extension the MIME database knows")
        << url("https://host/c.ogg") << QStringLiteral(" ") << QStringLiteral("audio/ogg");
    // Validation reports the missing type; a guess from a script's extension would hide it, and an
    // empty type is refused: the enclosure is left out.
    QTest::newRow("no extension") << url("https://host/stream") << QString() << QString();
    QTest::newRow("script extension") << url("https://cdn.example.org/get.php?id=7") << QString() << QString();
    // The extension html has a well-known MIME type, but it names a page and not a file to
    // download. It is therefore not used, and the enclosure is left out.
    QTest::newRow("page extension") << url("https://host/episode.html") << QStringLiteral(" ") << QString();
    QTest::newRow("archive") << url("https://host/App-2.0.zip") << QString() << QStringLiteral("application/zip");
    QTest::newRow("disk image, upper case")
        << url("https://host/App-2.0.DMG") << QString() << QStringLiteral("application/x-apple-diskimage");
    QTest::newRow("installer") << url("https://host/setup.msi") << QString() << QStringLiteral("application/x-msi");
    QTest::newRow("compressed tar file, short form")
        << url("https://host/app.tgz") << QString() << QStringLiteral("application/gzip");
    QTest::newRow("Debian package") << url("https://host/app_2.0_amd64.deb") << QString()
                                    << QStringLiteral("application/vnd.debian.binary-package");
    // The extension would give application/zip, as the same file name does in the archive row. It
    // is asked only when no type is stored.
    QTest::newRow("stored type wins") << url("https://host/App-2.0.zip") << QStringLiteral("application/octet-stream")
                                      << QStringLiteral("application/octet-stream");
}

void TestEnclosure::enclosureWrittenWithAType()
{
    QFETCH(QUrl, address);
    QFETCH(QString, type);
    QFETCH(QString, written);
    NVLItemEnclosure* enclosure = newItem()->enclosure();
    enclosure->setUrl(address);
    enclosure->setType(type);
    enclosure->setLength(10);
    XMLElement itemElement = XMLElement::create(QStringLiteral("item"));
    enclosure->writeToElement(itemElement);
    // A null expectation means that no element may be written at all, not even one without a type.
    if (written.isNull()) {
        QVERIFY(itemElement.elements().isEmpty());
        return;
    }
    // When no element was written, value(0) gives a default element, so the comparisons fail with
    // a message instead of reading past the end of the list.
    const XMLElement enclosureElement = itemElement.elements().value(0);
    QCOMPARE(enclosureElement.attributeValue(QStringLiteral("url")), address.toString());
    QCOMPARE(enclosureElement.attributeValue(QStringLiteral("type")), written);
}

void TestEnclosure::appcastAttributes()
{
    NVLFeedItem* item = newItem(false, true);
    NVLItemEnclosure* enclosure = item->enclosure();
    // The companion comes with the item because the feed has the appcast switch on. Its address is
    // kept to show that later readings fill this object and do not put another in its place.
    NVLSparkleItemEnclosure* previous = enclosure->sparkleEnclosure();
    QVERIFY(previous);
    QVERIFY(enclosure->readFromXMLElement(
        parseElement("<enclosure url=\"https://host/App-2.0.zip\" length=\"99\" type=\"application/octet-stream\" "
                     "sparkle:version=\"200\" sparkle:shortVersionString=\"2.0\" sparkle:edSignature=\"c2ln\" "
                     "sparkle:os=\"macos\" xmlns:sparkle=\"urn:x\"/>")));
    // The companion there is reads the element.
    NVLSparkleItemEnclosure* appcast = enclosure->sparkleEnclosure();
    QCOMPARE(appcast, previous);
    QVERIFY(!previous->isDeleted());
    QCOMPARE(appcast->version(), QStringLiteral("200"));
    QCOMPARE(appcast->shortVersionString(), QStringLiteral("2.0"));
    QCOMPARE(appcast->edDSASignature(), QStringLiteral("c2ln"));
    QCOMPARE(appcast->operatingSystem(), QStringLiteral("macos"));
    QVERIFY(appcast->dsaSignature().isEmpty());
    // Read again without versions: the versions stay, the signature is the new one.
    QVERIFY(enclosure->readFromXMLElement(
        parseElement("<enclosure url=\"https://host/App-2.0.zip\" length=\"99\" type=\"application/octet-stream\" "
                     "sparkle:edSignature=\"bmV3\" sparkle:os=\"macos\" xmlns:sparkle=\"urn:x\"/>")));
    // The element of this second reading names no versions, and those read before stay. The
    // signature is treated differently: it belongs to the file and is replaced by the one just
    // read.
    QCOMPARE(enclosure->sparkleEnclosure(), previous);
    QCOMPARE(appcast->version(), QStringLiteral("200"));
    QCOMPARE(appcast->shortVersionString(), QStringLiteral("2.0"));
    QCOMPARE(appcast->edDSASignature(), QStringLiteral("bmV3"));
    QVERIFY(enclosure->readFromXMLElement(
        parseElement("<enclosure url=\"https://host/App-2.0.zip\" length=\"99\" type=\"application/octet-stream\" "
                     "sparkle:edSignature=\"c2ln\" sparkle:os=\"macos\" xmlns:sparkle=\"urn:x\"/>")));
    // Reading also turns on the editor fields for the attributes it met. The versions were missing
    // from the last two elements, yet their flags are still on, while the DSA signature and
    // deltaFrom appeared in none of the three and stay off.
    const NVLSparkleItemViewSettings* flags = item->feed()->itemViewSettings()->sparkleAttributes();
    QVERIFY(flags->version() && flags->shortVersionString() && flags->edDSASignature() && flags->operatingSystem());
    QVERIFY(!flags->dsaSignature() && !flags->deltaFrom());

    // Every generation carries the versions on the enclosure, which older clients read alone;
    // generation 2 on writes them as item elements as well.
    XMLElement itemElement;
    for (const qint64 generation : {1, 2}) {
        item->feed()->settings()->sparkleSettings()->setFrameworkVersion(generation);
        itemElement = XMLElement::create(QStringLiteral("item"));
        enclosure->writeToElement(itemElement);
        QCOMPARE(itemElement.XMLString(),
                 QStringLiteral("<item><enclosure url=\"https://host/App-2.0.zip\" length=\"99\" "
                                "type=\"application/octet-stream\" sparkle:version=\"200\" "
                                "sparkle:shortVersionString=\"2.0\" sparkle:edSignature=\"c2ln\" "
                                "sparkle:os=\"macos\"/></item>"));
    }

    // Without the switch the appcast attributes stay out.
    item->feed()->settings()->setUseSparkleExtension(false);
    // The companion keeps its values when the switch goes off; writing just leaves them out.
    itemElement = XMLElement::create(QStringLiteral("item"));
    enclosure->writeToElement(itemElement);
    QVERIFY(!itemElement.XMLString().contains(QStringLiteral("sparkle:")));

    // Reload starts both over from their defaults.
    enclosure->prepareForReload();
    QVERIFY(enclosure->url().isEmpty());
    QCOMPARE(enclosure->length(), qint64(0));
    // The pointer was taken long before the reload, so this checks that the companion itself was
    // emptied and not merely replaced by a new one.
    QVERIFY(appcast->version().isEmpty());
}

void TestEnclosure::validationMessages_data()
{
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("allowHTTPS");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("length");
    // Maps the name of a field to its message. An empty map means the enclosure is valid, and the
    // test derives the expected result of validate from that.
    QTest::addColumn<QVariantMap>("expected");

    const QUrl http = url("http://host/ep1.mp3");
    const QUrl https = url("https://host/ep1.mp3");
    const QString mpeg = QStringLiteral("audio/mpeg");
    // Builds a map with a single finding. The message is decoded as UTF-8 because some texts
    // contain a typographic apostrophe, which reading them as Latin-1 would garble.
    const auto only = [](const char* key, const char* message) {
        return QVariantMap{{QString::fromLatin1(key), QString::fromUtf8(message)}};
    };
    const char* typeMissing = "Enter the MIME Type of the enclosure, or fetch the URL’s attributes.";
    const char* lengthMissing = "Enter the length of the enclosure file in bytes, or fetch the URL’s attributes.";

    QTest::newRow("no enclosure at all") << false << false << false << QUrl() << QString() << qint64(0)
                                         << QVariantMap();
    QTest::newRow("length without URL") << false << false << false << QUrl() << QString() << qint64(5)
                                        << only("url", "URL is required when Type or Length are specified.");
    QTest::newRow("type without URL") << false << false << false << QUrl() << mpeg << qint64(0)
                                      << only("url", "URL is required when Type or Length are specified.");
    QTest::newRow("complete http") << false << false << false << http << mpeg << qint64(5) << QVariantMap();
    // A .php address tells no type, so the missing one is reported. In the next row the address
    // ends in .mp3, which supplies the type, and nothing is reported.
    QTest::newRow("URL naming no type, without type") << false << false << false << url("http://host/episode.php?id=1")
                                                      << QString() << qint64(5) << only("type", typeMissing);
    QTest::newRow("URL naming its type, without type")
        << false << false << false << http << QString() << qint64(5) << QVariantMap();
    QTest::newRow("zero length is fine unless strict")
        << false << false << false << http << mpeg << qint64(0) << QVariantMap();
    QTest::newRow("zero length when strict")
        << false << true << false << http << mpeg << qint64(0) << only("length", lengthMissing);
    QTest::newRow("https without the option")
        << false << false << false << https << mpeg << qint64(5)
        << only("url", "URL must be an HTTP URL. To allow HTTPS URLs, enable the option in the feed's settings.");
    QTest::newRow("https with the option") << false << false << true << https << mpeg << qint64(5) << QVariantMap();
    QTest::newRow("HTTPS in capitals with the option")
        << false << false << true << url("HTTPS://host/ep1.mp3") << mpeg << qint64(5) << QVariantMap();
    // The hint about the HTTPS option is given only for https URLs. For ftp the option would not
    // help, so the message just names the schemes that are allowed, and that list grows when the
    // option is on.
    QTest::newRow("ftp without the option") << false << false << false << url("ftp://host/ep1.mp3") << mpeg << qint64(5)
                                            << only("url", "URL must be an HTTP URL.");
    QTest::newRow("ftp with the option") << false << false << true << url("ftp://host/ep1.mp3") << mpeg << qint64(5)
                                         << only("url", "URL must be an HTTP or HTTPS URL.");
    QTest::newRow("podcast: no URL is fine unless strict")
        << true << false << false << QUrl() << QString() << qint64(0) << QVariantMap();
    QTest::newRow("strict podcast: no URL")
        << true << true << false << QUrl() << QString() << qint64(0) << only("url", "No enclosure URL specified.");
    // There is one message per field. The general rule about a length without a URL fires first,
    // and the strict podcast rule then overwrites it under the same key.
    QTest::newRow("strict podcast: no URL but a length replaces the first message")
        << true << true << false << QUrl() << QString() << qint64(5) << only("url", "No enclosure URL specified.");
    QTest::newRow("strict podcast: audio/ogg")
        << true << true << false << http << QStringLiteral("audio/ogg") << qint64(5)
        << only("type", "The type is not supported by Apple Podcasts.");
    // The type derived from the address is judged like a stored one: .ogg gives audio/ogg, so the
    // finding is an unsupported type and not a missing one.
    QTest::newRow("strict podcast: an .ogg URL without type")
        << true << true << false << url("http://host/ep1.ogg") << QString() << qint64(5)
        << only("type", "The type is not supported by Apple Podcasts.");
    QTest::newRow("podcast: audio/ogg when not strict")
        << true << false << false << http << QStringLiteral("audio/ogg") << qint64(5) << QVariantMap();
    QTest::newRow("strict plain feed: audio/ogg")
        << false << true << false << http << QStringLiteral("audio/ogg") << qint64(5) << QVariantMap();
    QTest::newRow("strict podcast: long URL")
        << true << true << false << QUrl(QStringLiteral("http://host/") + QString(250, u'a') + QStringLiteral(".mp3"))
        << mpeg << qint64(5) << only("url", "URL is too long (266 characters). The maximum length is 255 characters.");
    // Faults in different fields do not hide each other: URL, type and length each report their
    // own in a single pass.
    QTest::newRow("strict podcast: several faults")
        << true << true << false << https << QStringLiteral("audio/ogg") << qint64(0)
        << QVariantMap{{QStringLiteral("url"), QStringLiteral("URL must be an HTTP URL. To allow HTTPS URLs, enable "
                                                              "the option in the feed's settings.")},
                       {QStringLiteral("type"), QStringLiteral("The type is not supported by Apple Podcasts.")},
                       {QStringLiteral("length"), QString::fromUtf8(lengthMissing)}};
}

void TestEnclosure::validationMessages()
{
    QFETCH(bool, podcasts);
    QFETCH(bool, strict);
    QFETCH(bool, allowHTTPS);
    QFETCH(QUrl, address);
    QFETCH(QString, type);
    QFETCH(qint64, length);
    QFETCH(QVariantMap, expected);

    // Written for the non-strict rows as well, so that no row depends on a value the defaults may
    // hold already.
    nvl::UserDefaults::standardUserDefaults().setValue(StrictValidationKey, strict);
    NVLFeedItem* item = newItem(podcasts);
    item->feed()->settings()->setAllowHTTPSEnclosures(allowHTTPS);
    NVLItemEnclosure* enclosure = item->enclosure();
    enclosure->setUrl(address);
    enclosure->setType(type);
    enclosure->setLength(length);

    QCOMPARE(enclosure->validate(), expected.isEmpty());
    QCOMPARE(enclosure->errors(), expected);
    // The item carries the enclosure's findings under its own key.
    item->validate();
    // The findings are nested as a map under "enclosure". A missing key also reads as an empty
    // map, so valid rows pass whether or not the item stores an entry for them.
    QCOMPARE(item->errors().value(QStringLiteral("enclosure")).toMap(), expected);
}

void TestEnclosure::applePodcastsCheck_data()
{
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected");
    // Without a URL there is no file to judge, so the answer is yes even though the type would be
    // refused.
    QTest::newRow("no URL") << QUrl() << QStringLiteral("audio/ogg") << true;
    QTest::newRow("mp3") << url("https://host/ep.mp3") << "audio/mpeg" << true;
    QTest::newRow("extension in capitals") << url("https://host/ep.MP3") << "audio/mpeg" << true;
    // Extension and type are tested separately, and both must be accepted. Here the extension
    // fails despite a good type, in the next row the type fails despite a good extension, and .pdf
    // with video/mp4 passes since each is accepted by itself.
    QTest::newRow("ogg") << url("https://host/ep.ogg") << "audio/mpeg" << false;
    QTest::newRow("unaccepted type") << url("https://host/ep.mp3") << "audio/ogg" << false;
    QTest::newRow("extension and type need not match") << url("https://host/ep.pdf") << "video/mp4" << true;
    QTest::newRow("no extension") << url("https://host/stream") << "audio/mpeg" << false;
}

void TestEnclosure::applePodcastsCheck()
{
    QFETCH(QUrl, address);
    QFETCH(QString, type);
    QFETCH(bool, expected);
    NVLItemEnclosure* enclosure = newItem(true)->enclosure();
    enclosure->setUrl(address);
    enclosure->setType(type);
    QCOMPARE(enclosure->isValidForApplePodcasts(), expected);
    // The same answer must be available by property name, so renaming the property means changing
    // this string as well.
    QCOMPARE(enclosure->value(QStringLiteral("isValidForApplePodcasts")).toBool(), expected);
}

void TestEnclosure::undoableSetters()
{
    NVLItemEnclosure* enclosure = newItem()->enclosure();
    // The starting values are set without an undo manager and record nothing. The undo stack then
    // holds exactly the three changes that follow.
    enclosure->setUrl(url("https://host/old.mp3"));
    enclosure->setType(QStringLiteral("audio/mpeg"));
    enclosure->setLength(100);

    // Each change is wrapped on its own and so forms its own undo step. Made together in one step,
    // the first undo would take back all three.
    undoable([&] { enclosure->setLength(2500, m_undoManager.get()); });
    undoable([&] { enclosure->setType(QStringLiteral("video/mp4"), m_undoManager.get()); });
    undoable([&] { enclosure->setUrl(url("https://host/new.mp4"), m_undoManager.get()); });
    QCOMPARE(enclosure->url(), url("https://host/new.mp4"));

    // Undo runs backwards through the steps: first the URL returns to old.mp3, then the type to
    // audio/mpeg, then the length to 100. The single redo afterwards repeats the oldest change, so
    // the length is 2500 again.
    m_undoManager->undo();
    QCOMPARE(enclosure->url(), url("https://host/old.mp3"));
    m_undoManager->undo();
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));
    m_undoManager->undo();
    QCOMPARE(enclosure->length(), qint64(100));
    m_undoManager->redo();
    QCOMPARE(enclosure->length(), qint64(2500));
}

void TestEnclosure::lengthValidationTurnsNoValueIntoZero()
{
    NVLItemEnclosure* enclosure = newItem()->enclosure();
    QVariant value;
    QVERIFY(enclosure->validateLength(value));
    QCOMPARE(value.toLongLong(), qint64(0));
    // Converting a null variant to a number gives 0 as well, so the comparison above would pass
    // without any replacement. This line shows that a real value was put in.
    QVERIFY(!value.isNull());
    // Only a missing value is replaced. A negative number is accepted here and stays as it is.
    value = QVariant::fromValue<qint64>(-4);
    QVERIFY(enclosure->validateLength(value));
    QCOMPARE(value.toLongLong(), qint64(-4));
}

void TestEnclosure::editorBoxes_data()
{
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<bool>("enclosureFlag");
    QTest::addColumn<bool>("withErrors");
    QTest::addColumn<bool>("withUpload");
    // The last three columns are the expected answers. In these rows at most one of them is true,
    // since the editor shows one kind of enclosure box or none.
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("uploadBox");
    QTest::addColumn<bool>("podcastBox");

    QTest::newRow("plain feed, hidden") << false << false << false << false << false << false << false;
    QTest::newRow("plain feed, shown, manual") << false << true << false << false << true << false << false;
    QTest::newRow("plain feed, shown, upload") << false << true << false << true << false << true << false;
    // Errors bring the box up although the view setting hides it; otherwise the user could not
    // reach the field that has the fault.
    QTest::newRow("plain feed, hidden but faulty") << false << false << true << false << true << false << false;
    QTest::newRow("podcast feed") << true << true << false << false << false << false << true;
    // In a podcast feed its own box is shown whatever the view flag, the errors or an existing
    // upload say, and both standard boxes stay away.
    QTest::newRow("podcast feed, faulty") << true << false << true << true << false << false << true;
}

void TestEnclosure::editorBoxes()
{
    QFETCH(bool, podcasts);
    QFETCH(bool, enclosureFlag);
    QFETCH(bool, withErrors);
    QFETCH(bool, withUpload);
    QFETCH(bool, manual);
    QFETCH(bool, uploadBox);
    QFETCH(bool, podcastBox);

    NVLFeedItem* item = newItem(podcasts);
    item->feed()->itemViewSettings()->setEnclosure(enclosureFlag);
    NVLItemEnclosure* enclosure = item->enclosure();
    if (withErrors) {
        // The errors are put in directly, without a validation run, so the row does not depend on
        // any validation rule.
        enclosure->setErrors({{QStringLiteral("url"), QStringLiteral("message")}});
    }
    if (withUpload) {
        // An upload without a file is enough here: the choice between manual and upload box goes
        // by whether the object exists.
        enclosure->setUpload(m_context->insertNewObject<NVLItemEnclosureUpload>(NVLItemEnclosureUpload::entityName()));
    }
    QCOMPARE(enclosure->showStandardManualEnclosure(), manual);
    QCOMPARE(enclosure->showStandardUploadEnclosure(), uploadBox);
    QCOMPARE(enclosure->showPodcastEnclosure(), podcastBox);
}

void TestEnclosure::preview()
{
    NVLItemEnclosure* enclosure = newItem()->enclosure();
    QVERIFY(enclosure->previewFilenameAttributedString().isEmpty());
    // The name holds an encoded space and ampersand and the query a plain ampersand. The file name
    // is shown decoded as "ep 1 & more.mp3"; in the link both the ampersand of the title and that
    // of the query become &amp;, while the percent escapes of the address stay.
    enclosure->setUrl(url("https://host/show/ep%201%20%26%20more.mp3?a=1&b=2"));
    enclosure->setType(QStringLiteral("audio/mpeg"));
    enclosure->setLength(12345678);
    QCOMPARE(enclosure->previewFilename(), QStringLiteral("ep 1 & more.mp3"));
    QCOMPARE(
        enclosure->previewFilenameAttributedString(),
        QStringLiteral("<a href=\"https://host/show/ep%201%20%26%20more.mp3?a=1&amp;b=2\">ep 1 &amp; more.mp3</a>"));
    // 12345678 bytes are about 12.3 MB. Only the unit is checked, so digits and decimal separator
    // may vary.
    QVERIFY(enclosure->previewFileSize().contains(QStringLiteral("MB")));
    QCOMPARE(enclosure->typeIdentifier(), QStringLiteral("audio/mpeg"));
    QVERIFY(!enclosure->isVideoEnclosureFile());
    QVERIFY(!enclosure->previewIconName().isEmpty());

    // The type is still audio/mpeg from above, yet the file counts as video: a file name extension
    // goes before the MIME type.
    enclosure->setUrl(url("https://host/show/clip.m4v"));
    QVERIFY(enclosure->isVideoEnclosureFile());
    enclosure->setUrl(url("https://host/show/notes.pdf"));
    QVERIFY(enclosure->isPDFEnclosureFile());
    // Without a file name extension the MIME type tells.
    enclosure->setUrl(url("https://host/show/stream"));
    enclosure->setType(QStringLiteral("video/mp4"));
    QVERIFY(enclosure->isVideoEnclosureFile());
    enclosure->setUrl(QUrl());
    enclosure->setType(QString());
    QVERIFY(enclosure->typeIdentifier().isEmpty());
    // With neither extension nor type the enclosure is of no known kind, and both questions are
    // answered with no.
    QVERIFY(!enclosure->isVideoEnclosureFile() && !enclosure->isPDFEnclosureFile());
}

// ---- A local file taken over

void TestEnclosure::takeOverFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expectedType");
    QTest::newRow("table entry") << "Episode 1.m4a"
                                 << "audio/x-m4a";
    QTest::newRow("upper-case extension from the file type") << "Talk.MP3"
                                                             << "audio/mpeg";
    QTest::newRow("audio book") << "book.m4b"
                                << "audio/x-m4b";
    QTest::newRow("type known only to the system") << "episode.ogg"
                                                   << "audio/ogg";
    // A file taken from disk always gets a type, at worst the general one, whereas reading an
    // element with an unknown extension leaves the type null. The files contain nothing but the
    // letter x, so the expected types follow from their names.
    QTest::newRow("unknown extension") << "notes.zzqx"
                                       << "application/octet-stream";
    QTest::newRow("no extension") << "recording"
                                  << "application/octet-stream";
}

void TestEnclosure::takeOverFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expectedType);

    const QUrl fileURL = localFile(fileName, 4321);
    QVERIFY(!fileURL.isEmpty());
    NVLItemEnclosure* enclosure = newItemWithChannelLink(url("https://example.com/show/"))->enclosure();
    // Puts in an address typed by hand, which the takeover has to replace with the one the upload
    // will have.
    enclosure->setUrl(url("http://old.example.com/typed-in.mp3"));
    QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));

    NVLItemEnclosureUpload* upload = enclosure->upload();
    QVERIFY(upload);
    QCOMPARE(upload->localFileURL(), fileURL);
    QVERIFY(upload->uploadNextTime());
    QCOMPARE(enclosure->type(), expectedType);
    QCOMPARE(enclosure->length(), qint64(4321));
    // The enclosure points where the upload will put the file.
    QVERIFY(upload->serverFileURL().toString().startsWith(QStringLiteral("https://example.com/show/")));
    // Both are compared because url() can follow the upload while it waits. storedURL() shows that
    // the address was also written into the enclosure.
    QCOMPARE(enclosure->url(), upload->serverFileURL());
    QCOMPARE(enclosure->storedURL(), upload->serverFileURL());
}

void TestEnclosure::sameFileTwiceKeepsUploadFlag()
{
    const QUrl fileURL = localFile(QStringLiteral("same.mp3"), 10);
    NVLItemEnclosure* enclosure = newItemWithChannelLink(url("https://example.com/"))->enclosure();
    QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    NVLItemEnclosureUpload* upload = enclosure->upload();
    // Clears the flag, as it is once a file has been published. Choosing the same file again must
    // not set it and so cause another upload.
    upload->setUploadNextTime(false);

    // Rewrites the file with 20 bytes under the same name, so the next takeover has the same path
    // but another size.
    QVERIFY(localFile(QStringLiteral("same.mp3"), 20).isValid());
    QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    QCOMPARE(enclosure->upload(), upload);
    QVERIFY(!upload->uploadNextTime());
    // Size and type are read again all the same.
    QCOMPARE(enclosure->length(), qint64(20));

    // Another file goes up again.
    QVERIFY(enclosure->updateEnclosureFromFileURL(localFile(QStringLiteral("other.mp3"), 30)));
    // The upload object is reused for the new file. Only its file changes, and its flag is set
    // again.
    QCOMPARE(enclosure->upload(), upload);
    QVERIFY(upload->uploadNextTime());
    QCOMPARE(upload->localFileURL(), QUrl::fromLocalFile(m_library.filePath(QStringLiteral("other.mp3"))));

    // When the file changes on disk, the upload's change handling refreshes the enclosure's length.
    QVERIFY(localFile(QStringLiteral("other.mp3"), 45).isValid());
    // Calls the change handler directly in place of a notification from the file system, so the
    // test need not wait for one. other.mp3 has grown from 30 to 45 bytes.
    upload->presentedItemDidChange();
    QCOMPARE(enclosure->length(), qint64(45));
}

// A signature covers the bytes it was made from: the file taken again as it was keeps it, another file,
// the same one grown or written again (told by the file's watcher or taken once more) does not.
void TestEnclosure::appcastSignaturesGoWithTheirFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the same file again") << u"same"_qs << true;
    QTest::newRow("the same file after its upload was removed") << u"removed"_qs << true;
    QTest::newRow("another file") << u"other"_qs << false;
    QTest::newRow("the same file, grown") << u"grown"_qs << false;
    QTest::newRow("the same file written again") << u"rewritten"_qs << false;
    QTest::newRow("the same file written again, seen by its watcher") << u"watched"_qs << false;
}

void TestEnclosure::appcastSignaturesGoWithTheirFile()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    NVLItemEnclosure* enclosure = newItem(false, true)->enclosure();
    QVERIFY(enclosure->sparkleEnclosure());
    const QUrl fileURL = localFile(QStringLiteral("Tidewatch.zip"), 100);
    QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    // The signatures go in after the takeover, because taking over a new file clears them. Their
    // text does not matter here; the test looks at whether it is still there.
    enclosure->sparkleEnclosure()->setDsaSignature(QStringLiteral("MC0CFQ=="));
    enclosure->sparkleEnclosure()->setEdDSASignature(QStringLiteral("c2lnbmVk"));
    QVERIFY(m_context->save());
    const auto writtenAgain = [&fileURL](qint64 size) {
        // Other bytes, and a build a little later than the one signed.
        QFile file(fileURL.toLocalFile());
        // Size and name stay as they were while the bytes differ. The flush comes before the time
        // is set, since data still in the buffer would be written on closing and move the time
        // again.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'y')) != size || !file.flush()) {
            return false;
        }
        // The time is set 30 seconds ahead because both writings happen within moments of each
        // other, and a file system with coarse time stamps could give them the same one.
        return file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(30), QFileDevice::FileModificationTime);
    };
    if (change == u"same") {
        QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    } else if (change == u"removed") {
        // The upload is detached and deleted, and the takeover makes a new one. The signatures are
        // still expected to stay, so what is known about the signed file has to outlast the upload
        // object.
        NVLItemEnclosureUpload* upload = enclosure->upload();
        enclosure->setUpload(nullptr);
        QVERIFY(m_context->deleteObject(upload));
        QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    } else if (change == u"other") {
        // This file has the same size and the same content as the first; only its name differs,
        // and that is enough for the signatures to go.
        QVERIFY(enclosure->updateEnclosureFromFileURL(localFile(QStringLiteral("Tidewatch-2.zip"), 100)));
    } else if (change == u"grown") {
        QVERIFY(localFile(QStringLiteral("Tidewatch.zip"), 120).isValid());
        QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    } else if (change == u"rewritten") {
        QVERIFY(writtenAgain(100));
        QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
        // Compared with this writing from now on: taken once more, it keeps what is signed then.
        enclosure->sparkleEnclosure()->setEdDSASignature(QStringLiteral("c2lnbmVkIGFnYWlu"));
        QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
        QCOMPARE(enclosure->sparkleEnclosure()->edDSASignature(), QStringLiteral("c2lnbmVkIGFnYWlu"));
        // Cleared again so that the checks shared by all branches hold: this row expects both
        // signatures to be gone. The DSA signature went with the first takeover of the rewritten
        // file and was not set again.
        enclosure->sparkleEnclosure()->setEdDSASignature(QString());
    } else {
        // No takeover follows in this branch. The upload's change handler alone has to notice the
        // new writing and drop the signatures.
        QVERIFY(writtenAgain(100));
        enclosure->upload()->presentedItemDidChange();
    }
    QCOMPARE(enclosure->sparkleEnclosure()->dsaSignature().isEmpty(), !kept);
    QCOMPARE(enclosure->sparkleEnclosure()->edDSASignature().isEmpty(), !kept);
}

void TestEnclosure::refusedFilesLeaveEnclosureUnchanged_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder") << "folder.mp3" << NVLItemEnclosure::ErrorDomain << 10002 << "Folders cannot be uploaded.";
    QTest::newRow("missing file") << "missing.mp3"
                                  << "NSCocoaErrorDomain" << 260
                                  << "The file “missing.mp3” couldn’t be opened because there is no such file.";
    // An empty path stands for a URL that is not a local file; the test puts a web address in its
    // place.
    QTest::newRow("not a local file") << QString() << "NSCocoaErrorDomain" << 256 << "The file could not be read.";
}

void TestEnclosure::refusedFilesLeaveEnclosureUnchanged()
{
    QFETCH(QString, path);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, message);

    // The folder has the name of a media file, so looking at the extension would not be enough to
    // refuse it. mkpath also succeeds when the folder is there already, which it is from the
    // second row on.
    QVERIFY(QDir(m_library.path()).mkpath(QStringLiteral("folder.mp3")));
    const QUrl fileURL =
        path.isEmpty() ? url("https://example.com/remote.mp3") : QUrl::fromLocalFile(m_library.filePath(path));
    NVLItemEnclosure* enclosure = newItemWithChannelLink(url("https://example.com/"))->enclosure();
    enclosure->setUrl(url("http://host/typed.mp3"));
    enclosure->setType(QStringLiteral("audio/mpeg"));
    enclosure->setLength(77);

    const auto result = enclosure->updateEnclosureFromFileURL(fileURL);
    QVERIFY(!result);
    QCOMPARE(result.error().domain(), domain);
    QCOMPARE(result.error().code(), code);
    QCOMPARE(result.error().localizedDescription(), message);
    // The refusal has to come before anything is changed: no upload may be left behind, and the
    // typed URL, type and length of 77 stay.
    QVERIFY(!enclosure->upload());
    QCOMPARE(enclosure->url(), url("http://host/typed.mp3"));
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(enclosure->length(), qint64(77));
}

void TestEnclosure::urlFollowsPendingUpload()
{
    NVLFeedItem* item = newItemWithChannelLink(url("https://example.com/show/"));
    NVLItemEnclosure* enclosure = item->enclosure();
    QVERIFY(enclosure->updateEnclosureFromFileURL(localFile(QStringLiteral("follow.mp3"), 5)));
    NVLItemEnclosureUpload* upload = enclosure->upload();
    const QUrl first = enclosure->url();

    // While the file waits, the URL is wherever the upload will put it; reading it stores nothing.
    QVERIFY(m_context->save());
    item->feed()->channel()->setLink(url("https://cdn.example.net/"));
    const QUrl moved = enclosure->url();
    QVERIFY(moved.toString().startsWith(QStringLiteral("https://cdn.example.net/")));
    QCOMPARE(moved, upload->serverFileURL());
    QCOMPARE(enclosure->storedURL(), first);
    // The context was saved just before, so the enclosure had no changes to begin with. If asking
    // for the URL wrote the moved address back, it would show here.
    QVERIFY(!enclosure->hasChanges());
    QCOMPARE(enclosure->value(QStringLiteral("url")).toUrl(), moved);

    // Published: the upload writes its public URL into the enclosure, which keeps it.
    upload->updateAfterPublishing();
    // With the flag off the stored address counts again. That is why the change of the channel
    // link below no longer moves the URL, as it did before publishing.
    QVERIFY(!upload->uploadNextTime());
    QCOMPARE(enclosure->storedURL(), moved);
    item->feed()->channel()->setLink(url("https://elsewhere.example.org/"));
    QCOMPARE(enclosure->url(), moved);

    // The feed writes the upload's URL with the feed's prefix.
    item->feed()->publishingSettings()->setEnablePodTracRedirects(true);
    QCOMPARE(enclosure->urlToPublish(), URLExtensions::URLWithPodTracRedirect(moved));
}

void TestEnclosure::readingOtherURLMakesManualEnclosure_data()
{
    QTest::addColumn<bool>("sameURL");
    QTest::addColumn<bool>("keepsUpload");
    QTest::newRow("the upload's own URL") << true << true;
    QTest::newRow("another URL") << false << false;
}

void TestEnclosure::readingOtherURLMakesManualEnclosure()
{
    QFETCH(bool, sameURL);
    QFETCH(bool, keepsUpload);

    NVLItemEnclosure* enclosure = newItemWithChannelLink(url("https://example.com/show/"))->enclosure();
    QVERIFY(enclosure->updateEnclosureFromFileURL(localFile(QStringLiteral("read.mp3"), 5)));
    NVLItemEnclosureUpload* upload = enclosure->upload();
    // In the first row the element carries exactly the address the upload will have, so reading it
    // says nothing new about where the file is and the upload stays. Any other address means that
    // the feed refers to a different file.
    const QString address = sameURL ? upload->serverFileURL().toString(QUrl::FullyEncoded)
                                    : QStringLiteral("https://other.example.com/read.mp3");
    QVERIFY(enclosure->readFromXMLElement(
        parseElement(QStringLiteral("<enclosure url=\"%1\" length=\"5\" type=\"audio/mpeg\"/>").arg(address))));
    QCOMPARE(enclosure->upload() != nullptr, keepsUpload);
    // An upload that no longer fits is deleted from the context and not just detached from the
    // enclosure.
    QCOMPARE(upload->isDeleted(), !keepsUpload);
    QCOMPARE(enclosure->url().toString(QUrl::FullyEncoded), address);
}

void TestEnclosure::validationWithUpload()
{
    NVLItemEnclosure* enclosure = newItemWithChannelLink(url("https://example.com/show/"))->enclosure();
    const QUrl fileURL = localFile(QStringLiteral("valid.mp3"), 5);
    QVERIFY(enclosure->updateEnclosureFromFileURL(fileURL));
    // The file rules replace the URL rules: an https upload URL needs no option.
    enclosure->item()->feed()->channel()->setLink(url("https://secure.example.com/"));
    // The feed does not allow HTTPS enclosures, so an enclosure typed by hand with this address
    // would be reported.
    QVERIFY(enclosure->validate());

    QVERIFY(QFile::remove(fileURL.toLocalFile()));
    QVERIFY(!enclosure->validate());
    // The upload's findings are nested under "upload" as the only key, so no URL, type or length
    // message appears beside them. The text itself is one level deeper, under "fileURL".
    QCOMPARE(enclosure->errors().keys(), QStringList{QStringLiteral("upload")});
    QCOMPARE(enclosure->errors().value(QStringLiteral("upload")).toMap().value(QStringLiteral("fileURL")).toString(),
             QStringLiteral("The file cannot be found or accessed."));
}

namespace {

// Builds a reading in the form the item takes it: the duration in seconds as a double, and the
// chapters as a list of maps with startTime and title. The keys have to match those the item looks
// up.
QVariantMap reading(qint64 duration, const QList<std::pair<double, QString>>& chapters)
{
    QVariantList marks;
    for (const auto& [start, title] : chapters) {
        marks.append(QVariantMap{{QStringLiteral("startTime"), start}, {QStringLiteral("title"), title}});
    }
    return {{QStringLiteral("duration"), double(duration)}, {QStringLiteral("chapters"), marks}};
}

// Sorts a local copy by start time, so the comparison does not depend on the order in which the
// item returns its chapters.
QStringList chapterTitles(const NVLFeedItem* item)
{
    QList<NVLPodcastChapter*> chapters = item->podcastChapters();
    std::sort(chapters.begin(), chapters.end(), [](const NVLPodcastChapter* one, const NVLPodcastChapter* other) {
        return one->startTime() < other->startTime();
    });
    QStringList titles;
    for (const NVLPodcastChapter* chapter : chapters) {
        titles.append(chapter->title());
    }
    return titles;
}

} // namespace

// An 8-second cut with one chapter, read when chosen, then written over by a 12-second cut with two.
void TestEnclosure::rereadFileReplacesOnlyWhatWasRead_data()
{
    // Tells whether the first reading was recorded. Only against a recorded reading can a value
    // typed by the user be told from one that came out of the file.
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<qint64>("typedDuration");      // 0: as read
    QTest::addColumn<QString>("typedChapterTitle"); // empty: as read
    QTest::addColumn<bool>("sameCut");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QStringList>("chapters");

    const QStringList first{QStringLiteral("Intro")};
    const QStringList second{QStringLiteral("Intro"), QStringLiteral("Second Half")};
    // The reading gave 8 seconds and the item still has 8, so nobody has changed it and the 12 of
    // the new cut is taken. In the next row the item has 10, which differs from 8, and so it
    // stays.
    QTest::newRow("values as read take the new cut's")
        << true << qint64(0) << QString() << false << qint64(12) << second;
    QTest::newRow("a typed duration stays, the chapters follow")
        << true << qint64(10) << QString() << false << qint64(10) << second;
    // The chapters are judged as a whole. One renamed title keeps the entire list, so "Second
    // Half" from the new cut is not added beside it.
    QTest::newRow("a renamed chapter stays, the duration follows")
        << true << qint64(0) << QStringLiteral("Opening") << false << qint64(12) << QStringList{"Opening"};
    // The values do equal the first cut, but with no reading recorded that cannot be known, so
    // they are kept.
    QTest::newRow("a library that recorded no reading keeps its values")
        << false << qint64(0) << QString() << false << qint64(8) << first;
    QTest::newRow("the same cut read again changes nothing")
        << true << qint64(0) << QString() << true << qint64(8) << first;
}

void TestEnclosure::rereadFileReplacesOnlyWhatWasRead()
{
    QFETCH(bool, recorded);
    QFETCH(qint64, typedDuration);
    QFETCH(QString, typedChapterTitle);
    QFETCH(bool, sameCut);
    QFETCH(qint64, duration);
    QFETCH(QStringList, chapters);

    NVLFeedItem* item = newItem(true);
    QVERIFY(item->enclosure()->updateEnclosureFromFileURL(localFile(QStringLiteral("cut.mp3"), 5)));
    NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    QVERIFY(podcast);
    const QVariantMap firstCut = reading(8, {{0, QStringLiteral("Intro")}});
    podcast->setDuration(8);
    // The values of the first cut are applied before the reading is recorded and before anything
    // is typed. At the time of recording, item and reading therefore agree, and later differences
    // come from the typing.
    item->processChaptersFromFetchedAttributes(firstCut);
    if (recorded) {
        item->recordEnclosureFileReading(firstCut);
    }
    if (typedDuration != 0) {
        podcast->setDuration(typedDuration);
    }
    if (!typedChapterTitle.isEmpty()) {
        item->podcastChapters().constFirst()->setTitle(typedChapterTitle);
    }
    // Remembers the object and not just its title. Where one chapter is expected, it must still be
    // this one and not a new chapter with the same text.
    const NVLPodcastChapter* kept = item->podcastChapters().constFirst();

    const QVariantMap secondCut = reading(12, {{0, QStringLiteral("Intro")}, {6, QStringLiteral("Second Half")}});
    const QVariantMap reread = sameCut ? firstCut : secondCut;
    item->takeRereadEnclosureFile(reread, true, true);
    QCOMPARE(podcast->duration(), duration);
    QCOMPARE(chapterTitles(item), chapters);
    if (chapters.size() == 1) {
        QCOMPARE(item->podcastChapters().constFirst(), kept);
    }
    // The new reading is what the next change of the file is compared with.
    const NVLItemEnclosureUpload* upload = item->enclosure()->upload();
    // The reading is recorded even when none of its values was taken, as in the row that had no
    // earlier one: the item keeps 8 while the upload remembers 12.
    QCOMPARE(upload->durationReadFromFile(), sameCut ? 8 : 12);
    item->takeRereadEnclosureFile(reading(15, {{0, QStringLiteral("Intro")}}), true, true);
    // The third reading says 15. An untouched duration goes from 8 over 12 to 15, and a typed 10
    // stays. Without a first reading the item still has 8, which now differs from the recorded 12
    // and so counts as typed.
    const bool durationFollowsFile = recorded && typedDuration == 0;
    QCOMPARE(podcast->duration(), durationFollowsFile ? 15 : duration);
    // Saving at the end shows that the context can still be stored after chapters have been
    // replaced.
    QVERIFY(m_context->save());
}

// Starts the tests with a core application, without the GUI. The generated moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEnclosure)
#include "tst_enclosure.moc"
