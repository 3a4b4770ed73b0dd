/*
 * Fills in a feed item, renders it with ItemPreviewPage under a fixed clock and checks the HTML
 * that comes out. The parts and date tests send the page through a Python script and compare the
 * JSON it returns, while the style and palette tests search the raw page or style text. init and
 * cleanup run around each data row, so every row starts with a new store, context and item.
 * Colours are passed in explicitly, except where the default style is read from the application's
 * palette.
 */
#include "model/LibraryTestFixture.h"

#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "previewcore/ItemPreviewPage.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPalette>
#include <QProcess>
#include <QtTest>

// The item's preview page as a reader's HTML parser sees it: each part's text equals the item's
// raw strings (so nothing was left unescaped or escaped twice), dates are relative to a fixed clock.
class TestItemPreviewPage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // Qt Test runs parts once for each row that parts_data adds; relativeDates gets its rows in
    // the same way.
    void parts_data();
    void parts();
    void relativeDates_data();
    void relativeDates();
    void styleAndDirection();
    void pageFollowsADarkPalette();

private:
    static QJsonObject read(const QString& page);
    static ItemPreviewPage::Clock clock();

    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    // Works on m_store, so cleanup lets go of the context first and the store second.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    // Made through the feed in m_context and not deleted here; cleanup clears it before the
    // context goes.
    NVLFeedItem* m_item = nullptr;
};

void TestItemPreviewPage::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The message asks for error() only when the setup has failed, because a successful result
    // holds none.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

// The item is added through a feed, not inserted alone, because parts reaches the feed's settings
// through m_item->feed().
void TestItemPreviewPage::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    m_item = feed->addNewItemAsDraft(false);
}

void TestItemPreviewPage::cleanup()
{
    m_item = nullptr;
    m_context.reset();
    m_store.reset();
}

// Feeds the page to the script on standard input and parses the JSON from its standard output. A
// script that cannot start, runs past 30 seconds or exits with an error gives an empty object, and
// so does output that is not a JSON object. Callers therefore see a failed read as missing parts.
QJsonObject TestItemPreviewPage::read(const QString& page)
{
    QProcess python;
    // The system interpreter, which has the html5lib package of the test packages.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/previewcore/page_text.py")});
    python.write(page.toUtf8());
    // Marks the end of the input; a script that reads to the end would otherwise wait until the
    // timeout.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Now is 15:00 on 10 March 2026 in Berlin. The zone decides where a day begins, and the US English
// locale fixes the month names and the AM and PM form, so the machine's own settings do not
// matter.
ItemPreviewPage::Clock TestItemPreviewPage::clock()
{
    const QTimeZone zone("Europe/Berlin");
    return {QDateTime(QDate(2026, 3, 10), QTime(15, 0), zone), zone, QLocale(QLocale::English, QLocale::UnitedStates)};
}

void TestItemPreviewPage::parts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("creator");
    QTest::addColumn<QStringList>("categories"); // name|domain
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("comments");
    // Holds only the parts a row cares about; keys left out here are not compared.
    QTest::addColumn<QJsonObject>("expected");

    // An empty title must give the placeholder text, and the empty array demands a page with no
    // links at all.
    QTest::newRow("no title") << ""
                              << ""
                              << ""
                              << "" << QStringList() << ""
                              << "" << QJsonObject{{"item_title", "No Title"}, {"hrefs", QJsonArray()}};
    // The parser undoes the escaping, so the title comes back exactly as it was set. The link goes
    // through QUrl, which encodes its quotes: c="2" becomes c=%222%22, while the ampersand stays
    // as it is.
    QTest::newRow("linked title with markup characters")
        << "Fish & <Chips> \"now\""
        << "https://example.com/a?b=1&c=\"2\""
        << ""
        << "" << QStringList() << ""
        << ""
        << QJsonObject{{"item_title", "Fish & <Chips> \"now\""},
                       {"hrefs", QJsonArray{"https://example.com/a?b=1&c=%222%22"}}};
    QTest::newRow("author escaped") << "T"
                                    << ""
                                    << "Ann <ann@example.com>"
                                    << "" << QStringList() << ""
                                    << "" << QJsonObject{{"item_author", "Ann <ann@example.com>"}};
    // With the plain author empty, the Dublin Core creator takes its place.
    QTest::newRow("Dublin Core creator as author") << "T"
                                                   << ""
                                                   << ""
                                                   << "Bo & Co" << QStringList() << ""
                                                   << "" << QJsonObject{{"item_author", "Bo & Co"}};
    // Three categories give one link: an empty domain and a urn domain leave plain text, the http
    // domain becomes a link. The domain is stored as a string and not as a QUrl, so its quotes
    // come back unencoded.
    QTest::newRow("categories") << "T"
                                << ""
                                << ""
                                << "" << QStringList{"News|", "A<b>|http://example.com/\"cat\"", "Plain|urn:x"} << ""
                                << ""
                                << QJsonObject{{"item_category", "News, A<b>, Plain"},
                                               {"hrefs", QJsonArray{"http://example.com/\"cat\""}}};
    QTest::newRow("description wrapped in a paragraph") << "T"
                                                        << ""
                                                        << ""
                                                        << "" << QStringList() << "Hello <em>world</em>"
                                                        << "" << QJsonObject{{"item_description", "Hello world"}};
    // The parser's text puts nothing between the two paragraphs, hence OneTwo.
    QTest::newRow("description paragraphs kept") << "T"
                                                 << ""
                                                 << ""
                                                 << "" << QStringList() << "<p>One</p><p>Two</p>"
                                                 << "" << QJsonObject{{"item_description", "OneTwo"}};
    // The quote and bracket in this URL would end the attribute and open a script element if
    // written raw. Encoded as %22%3E%3Cscript%3E they stay inside the link, so the page has no
    // script.
    QTest::newRow("comments") << "T"
                              << ""
                              << ""
                              << "" << QStringList() << ""
                              << "https://example.com/c?x=1&y=\"><script>"
                              << QJsonObject{{"item_comments", "Comments"},
                                             {"scripts", 0},
                                             {"hrefs", QJsonArray{"https://example.com/c?x=1&y=%22%3E%3Cscript%3E"}}};
}

void TestItemPreviewPage::parts()
{
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(QString, author);
    QFETCH(QString, creator);
    QFETCH(QStringList, categories);
    QFETCH(QString, description);
    QFETCH(QString, comments);
    QFETCH(QJsonObject, expected);
    m_item->setTitle(title);
    m_item->setLink(QUrl(link));
    m_item->setAuthor(author);
    // The attributes exist only once the extension is on, so the setting comes first, then the
    // feed's update, then the item's.
    if (!creator.isEmpty()) {
        m_item->feed()->settings()->setUseDublinCoreExtension(true);
        m_item->feed()->updateForFeedExtensions();
        m_item->updateForFeedExtensions();
        QVERIFY(m_item->dublinCoreAttributes());
        m_item->dublinCoreAttributes()->setCreator(creator);
    }
    for (const QString& category : std::as_const(categories)) {
        auto* object = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
        // The name is the text before the first bar and the domain is everything after it:
        // "Plain|urn:x" gives Plain and urn:x, "News|" gives an empty domain.
        object->setName(category.section(QLatin1Char('|'), 0, 0));
        object->setDomain(category.section(QLatin1Char('|'), 1));
        m_item->addCategoriesObject(object);
    }
    m_item->setDescriptionText(description);
    m_item->setComments(QUrl(comments));
    const QString page = ItemPreviewPage::previewHTML(m_item, {Qt::red, Qt::blue, Qt::LeftToRight}, clock());
    const QJsonObject parts = read(page);
    // Tells a failed read apart from a wrong part.
    QVERIFY(!parts.isEmpty());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // A key missing from the page's parts gives an undefined value, which differs even from an
        // expected empty array.
        QCOMPARE(parts.value(it.key()), it.value());
    }
    if (!description.isEmpty()) {
        // A description is HTML already, so its markup must reach the page unescaped, inside a
        // paragraph whether or not it brought its own.
        QVERIFY(page.contains(description));
        QVERIFY(page.contains(QStringLiteral("<div class=\"item_description\">\n<p>")));
    }
}

// Days from today onwards show the time, past days do not. The day next to today is named by word,
// more distant ones by date. The April row lies in Berlin's summer time, unlike the clock, and
// must still show its own local hour.
void TestItemPreviewPage::relativeDates_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");
    const QTimeZone zone("Europe/Berlin");
    QTest::newRow("today, with time") << QDateTime(QDate(2026, 3, 10), QTime(9, 5), zone) << "Today, 9:05 AM";
    QTest::newRow("yesterday, no time") << QDateTime(QDate(2026, 3, 9), QTime(23, 0), zone) << "Yesterday";
    QTest::newRow("tomorrow, with time") << QDateTime(QDate(2026, 3, 11), QTime(8, 0), zone) << "Tomorrow, 8:00 AM";
    QTest::newRow("earlier day") << QDateTime(QDate(2026, 2, 1), QTime(8, 0), zone) << "February 1, 2026";
    QTest::newRow("later day") << QDateTime(QDate(2026, 4, 1), QTime(8, 0), zone) << "April 1, 2026 at 8:00 AM";
}

void TestItemPreviewPage::relativeDates()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    m_item->setPubDate(date);
    // The direction is left to the style's default here. A failed read leaves the date empty, so
    // the comparison fails.
    const QJsonObject parts = read(ItemPreviewPage::previewHTML(m_item, {Qt::red, Qt::blue}, clock()));
    // ICU writes a narrow no-break space before AM and PM.
    QString shown = parts.value(QStringLiteral("item_date")).toString();
    shown.replace(QChar(0x202f), QLatin1Char(' '));
    QCOMPARE(shown, expected);
}

void TestItemPreviewPage::styleAndDirection()
{
    QCOMPARE(ItemPreviewPage::rgbString(QColor(10, 20, 30)), QStringLiteral("rgb(10, 20, 30)"));
    // Only the first 17 characters are compared, up to the space before the alpha value, so the
    // way alpha is written stays open.
    QCOMPARE(ItemPreviewPage::rgbString(QColor(10, 20, 30, 128)).left(17), QStringLiteral("rgba(10, 20, 30, "));
    const QString page =
        ItemPreviewPage::previewHTML(m_item, {QColor(1, 2, 3), QColor(4, 5, 6), Qt::RightToLeft}, clock());
    QVERIFY(page.contains(QStringLiteral("direction: rtl;")));
    QVERIFY(page.contains(QStringLiteral("color: rgb(1, 2, 3);")));
    QVERIFY(page.contains(QStringLiteral("a { color: rgb(4, 5, 6);")));
    QVERIFY(!page.contains(QStringLiteral("NVL-")));
}

void TestItemPreviewPage::pageFollowsADarkPalette()
{
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(32, 32, 32));
    dark.setColor(QPalette::Text, QColor(224, 224, 224));
    QGuiApplication::setPalette(dark);
    const QString page = ItemPreviewPage::previewHTML(m_item, ItemPreviewPage::defaultStyle(), clock());
    // The palette belongs to the whole application. It is put back before the checks, because a
    // failing QVERIFY returns at once and would leave later tests with the dark one.
    QGuiApplication::setPalette(before);
    QVERIFY(page.contains(QStringLiteral("color: rgb(224, 224, 224); background: rgb(32, 32, 32);")));
    QVERIFY(page.contains(QStringLiteral("color-scheme: dark;")));
    // A light palette keeps the page light.
    const QString light = ItemPreviewPage::withPageColours(
        QStringLiteral(":root { color-scheme: light dark; } body { color: CanvasText; background: Canvas; }"),
        {QColor(), QColor(), Qt::LeftToRight, QColor(Qt::black), QColor(Qt::white)});
    // Canvas is also the beginning of CanvasText, so the replacement must keep the two apart: the
    // text turns black and the background white. The invalid link colours play no part in this
    // style text.
    QCOMPARE(light, QStringLiteral(":root { color-scheme: light; } body { color: rgb(0, 0, 0); background: rgb(255, "
                                   "255, 255); }"));
}

// The palette test needs a QGuiApplication; a core application has no palette.
int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    TestItemPreviewPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_itempreviewpage.moc"
