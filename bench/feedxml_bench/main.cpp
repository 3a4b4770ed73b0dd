// Feed XML: reading a large podcast document into a new feed, saving that feed, and writing it
// again, and reading a large Atom weblog feed into another, each against the libxml2 or SQLite work
// it stands on. The documents (2,000 podcast-style RSS 2.0 items, about 8 MB; 5,000 Atom entries,
// about 11 MB) are generated here. Prints "ratio NAME VALUE" per figure; every
// baseline is measured in the same run. Run by hand: feedxml_bench [item count].

#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreSchema.h"

#include "../common/RawStoreDatabase.h"
#include "../common/ResidentMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <variant>

using namespace nvl;

namespace {

// The entries of the generated Atom weblog feed (about 11 MB).
constexpr int AtomEntries = 5000;

// The parse options of the XML layer for outside documents.
constexpr int ParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT | XML_PARSE_NOBLANKS;

// toHtmlEscaped replaces the ampersand, both angle brackets and the double quote with entities
// that XML also predefines, so the result can stand in element text or in a double-quoted
// attribute. Apostrophes pass through unchanged.
QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A podcast feed as hosting services publish them: show notes as HTML in description and
// content:encoded, an enclosure, Apple Podcasts elements, categories, a Dublin Core creator, the
// Podcast Index identity, funding and transcripts, and Podlove chapters.
QByteArray podcastDocument(int count)
{
    // Plain HTML that goes into CDATA sections unescaped, so it must not contain the sequence that
    // closes one. The itunes:summary below takes a cut of the same text through escaped() instead.
    const QString notes = QStringLiteral(
        "<p>In this episode we walk the old harbour wall with a retired pilot and talk about tides, fog signals "
        "and the boats that never came back. We also answer listener questions about lighthouse lenses.</p>"
        "<ul><li>00:00 Introduction</li><li>03:12 The harbour wall</li><li>17:40 Fog signals</li>"
        "<li>29:05 Listener questions</li><li>41:50 Next time</li></ul><p>The pilot remembers the winter of 1963, when "
        "the harbour froze "
        "over and the lifeboat crew cut a channel by hand; the keeper kept the light burning for eleven nights "
        "without relief while the supply boat waited in the bay.</p><p>Links: <a "
        "href=\"https://example.org/lenses\">Fresnel lenses"
        "</a>, <a href=\"https://example.org/tides\">tide tables</a>.</p>");
    QByteArray document;
    // Only a size estimate, which saves repeated reallocation while appending: 2,000 items reserve
    // 9,804,096 bytes. If the item template grows, the array still grows with it.
    document.reserve(count * 4900 + 4096);
    // Every prefix the items use has to be declared on this root element; an element with a new
    // prefix needs its namespace added here or the document is no longer namespace-well-formed.
    document += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<?xml-stylesheet type=\"text/xsl\" href=\"https://podcast.example.org/feed.xsl\"?>\n"
                "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
                "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                "xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
                "xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
                "<channel>\n<title>Harbour Lights Radio</title>\n<link>https://podcast.example.org/</link>\n"
                "<description>Stories from the coast.</description>\n<language>en-gb</language>\n"
                "<atom:link href=\"https://podcast.example.org/feed.xml\" rel=\"self\" type=\"application/rss+xml\"/>\n"
                "<atom:link rel=\"hub\" href=\"https://pubsubhubbub.example.com/\"/>\n"
                "<itunes:author>Harbour Lights</itunes:author>\n<itunes:explicit>false</itunes:explicit>\n"
                "<itunes:category text=\"History\"/>\n"
                "<podcast:guid>917393e3-1b1e-5cef-ace4-edaa54e1f810</podcast:guid>\n"
                "<podcast:locked owner=\"host@podcast.example.org\">yes</podcast:locked>\n"
                "<podcast:funding url=\"https://podcast.example.org/support\">Support the show</podcast:funding>\n"
                "<image><url>https://podcast.example.org/cover.jpg</url><title>Harbour Lights Radio</title>"
                "<link>https://podcast.example.org/</link></image>\n";
    const char* const topics[] = {"History", "Weather", "Boats", "Interviews", "Listener questions", "Lighthouses"};
    // A fixed start date keeps the document independent of the day the benchmark runs.
    const QDateTime first(QDate(2015, 1, 5), QTime(6, 0), QTimeZone::utc());
    for (int index = 0; index < count; ++index) {
        // Numbers fall as the index rises, so the newest episode comes first: with 2,000 items,
        // index 0 is episode 2000 and the last item is episode 1.
        const int number = count - index;
        // The bare ampersand is there on purpose, to give the parser an entity to decode. It makes
        // escaped() necessary wherever the title is appended. The part number cycles from 1 to 7.
        const QString title =
            QStringLiteral("Episode %1: Tides, fog bells & the harbour wall, part %2").arg(number).arg(index % 7 + 1);
        // Episodes are two days apart, so episode 1 gets "Wed, 07 Jan 2015 06:00:00 +0000". The
        // offset is literal text in the format, which is right only because the start date is in
        // UTC.
        const QString date = first.addDays(number * 2).toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
        // The numbered paragraph makes the notes of each item different. They are converted once
        // and appended three times below: once as the description and twice in a row as the longer
        // content:encoded.
        const QByteArray episodeNotes = (notes + QStringLiteral("<p>Episode %1.</p>").arg(number)).toUtf8();
        document += "<item>\n<title>" + escaped(title) + "</title>\n";
        document += "<link>https://podcast.example.org/episodes/" + QByteArray::number(number) + "</link>\n";
        document += "<description><![CDATA[" + episodeNotes + "]]></description>\n";
        document += "<content:encoded><![CDATA[" + episodeNotes + episodeNotes + "]]></content:encoded>\n";
        document += "<author>host@podcast.example.org (Maren Holt)</author>\n";
        // The second index is shifted by 2 modulo 6, so an item does not name the same topic
        // twice: index 5 gives "Lighthouses" and "Weather".
        document += "<category>" + QByteArray(topics[index % 6]) + "</category>\n<category>" +
                    QByteArray(topics[(index + 2) % 6]) + "</category>\n";
        document +=
            "<comments>https://podcast.example.org/episodes/" + QByteArray::number(number) + "#comments</comments>\n";
        document += "<enclosure url=\"https://cdn.example.org/audio/hlr-" + QByteArray::number(number) +
                    ".mp3\" length=\"" + QByteArray::number(30000000 + number * 1731) + "\" type=\"audio/mpeg\"/>\n";
        // The number alone makes the guid unique. The hash in base 16 adds length, and since qHash
        // is called with its default seed of 0, it gives the same text on each run.
        document += "<guid isPermaLink=\"false\">hlr-" + QByteArray::number(number) + "-" +
                    QByteArray::number(qHash(number), 16) + "</guid>\n";
        document += "<pubDate>" + date.toUtf8() + "</pubDate>\n";
        document += "<dc:creator>Maren Holt</dc:creator>\n";
        document += "<itunes:title>" + escaped(title) + "</itunes:title>\n";
        document += "<itunes:episode>" + QByteArray::number(number) + "</itunes:episode>\n";
        // Integer division: episodes 1 to 49 fall in season 1, 50 to 99 in season 2, and episode
        // 2000 in season 41.
        document += "<itunes:season>" + QByteArray::number(number / 50 + 1) + "</itunes:season>\n";
        document += "<itunes:episodeType>full</itunes:episodeType>\n";
        // The minutes run from 30 to 58, so they keep two digits and the hh:mm:ss form holds
        // without padding.
        document += "<itunes:duration>00:" + QByteArray::number(30 + index % 29) + ":12</itunes:duration>\n";
        document += "<itunes:explicit>false</itunes:explicit>\n";
        document += "<itunes:image href=\"https://podcast.example.org/art/" + QByteArray::number(number) + ".jpg\"/>\n";
        // The cut comes before the escaping. The other way round, it could split an entity and
        // break the XML; here it can at worst split an HTML tag, which is plain text to the XML
        // parser.
        document += "<itunes:summary>" + escaped(notes.left(700)) + "</itunes:summary>\n";
        document += "<podcast:transcript url=\"https://cdn.example.org/transcripts/hlr-" + QByteArray::number(number) +
                    ".vtt\" type=\"text/vtt\" language=\"en\" rel=\"captions\"/>\n";
        // The chapters are the same for each item. The third one differs in form, with a
        // fractional start time and an href, so that both variants are read and written.
        document += "<psc:chapters version=\"1.2\">\n<psc:chapter start=\"00:00:00\" title=\"Introduction\"/>\n"
                    "<psc:chapter start=\"00:03:12\" title=\"The harbour wall\"/>\n"
                    "<psc:chapter start=\"00:17:40.5\" title=\"Fog signals\" "
                    "href=\"https://example.org/fog\"/>\n<psc:chapter start=\"00:29:05\" title=\"Listener "
                    "questions\"/>\n<psc:chapter start=\"00:41:50\" title=\"Next time\"/>\n</psc:chapters>\n";
        document += "</item>\n";
    }
    document += "</channel>\n</rss>\n";
    return document;
}

// A weblog's Atom feed as blog engines publish it: each entry with its alternate and replies
// links, id, dates, author, categories, a summary and the post as HTML content.
QByteArray atomDocument(int count)
{
    // Unlike the podcast notes, this HTML reaches the document only through escaped(), so the
    // parser has to decode an entity for each tag in it instead of copying a CDATA section.
    const QString post = QStringLiteral(
        "<p>The tide tables for the coming month are out, and the spring tides fall on the weekend of the harbour "
        "festival again. We walked the north breakwater at low water and counted the new mooring rings the council "
        "put in over the winter.</p><p>Photographs from the walk are in the gallery; the <a "
        "href=\"https://weblog.example.org/gallery\">full set</a> has the lighthouse at dusk and the old pilot "
        "boat, freshly painted.</p><blockquote>Mind the weed on the lower steps: it is slippery at every "
        "tide.</blockquote><p>Next week: the lifeboat station's open day, and a short history of the harbour "
        "lights from the first oil lamp to the LED lantern fitted last year. Comments are open below as always; "
        "please keep them kind.</p>");
    QByteArray document;
    document.reserve(count * 2300 + 2048);
    // The Atom namespace is the default one here, so the entries below need no prefix.
    document += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"en\">\n"
                "<title>Harbour Notes</title>\n<subtitle>A weblog from the coast</subtitle>\n"
                "<link rel=\"alternate\" type=\"text/html\" href=\"https://weblog.example.org/\"/>\n"
                "<link rel=\"self\" type=\"application/atom+xml\" href=\"https://weblog.example.org/feed.atom\"/>\n"
                "<id>tag:weblog.example.org,2015:feed</id>\n<updated>2025-05-01T08:00:00Z</updated>\n"
                "<author><name>Maren Holt</name><uri>https://weblog.example.org/about</uri></author>\n"
                "<generator uri=\"https://engine.example.org/\" version=\"6.4\">Engine</generator>\n";
    const char* const topics[] = {"Tides", "Harbour", "Photographs", "History", "Lifeboats", "Weather"};
    const QDateTime first(QDate(2012, 1, 2), QTime(7, 30), QTimeZone::utc());
    for (int index = 0; index < count; ++index) {
        // Newest first, as in the podcast document: index 0 is the post with the highest number.
        const int number = count - index;
        const QString title = QStringLiteral("Notes from the harbour wall, week %1 & the tides").arg(number);
        // For a UTC time the ISO format ends in "Z", as Atom dates require an offset. Post 1 is
        // dated 2012-01-03T07:30:00Z.
        const QByteArray date = first.addDays(number).toString(Qt::ISODate).toUtf8();
        // The year counts plain 365-day years, without leap days: post 5000 gives 2012 + 13 =
        // 2025. The link is unique through the post number, not through the year.
        const QByteArray link = "https://weblog.example.org/" + QByteArray::number(2012 + number / 365) + "/posts/" +
                                QByteArray::number(number);
        document += "<entry>\n<title type=\"html\">" + escaped(title) + "</title>\n";
        document += "<link rel=\"alternate\" type=\"text/html\" href=\"" + link + "\"/>\n";
        document += "<link rel=\"replies\" type=\"text/html\" href=\"" + link + "#comments\"/>\n";
        document += "<id>tag:weblog.example.org,2012:post-" + QByteArray::number(number) + "</id>\n";
        document += "<published>" + date + "</published>\n<updated>" + date + "</updated>\n";
        document += "<author><name>Maren Holt</name></author>\n";
        // An offset of 3 modulo 6 keeps the two terms different. Only the first carries a scheme,
        // so categories with and without one are both covered.
        document += "<category term=\"" + QByteArray(topics[index % 6]) +
                    "\" scheme=\"https://weblog.example.org/topics\"/>\n<category term=\"" +
                    QByteArray(topics[(index + 3) % 6]) + "\"/>\n";
        // Cut first and escaped afterwards, so that no entity is split.
        document += "<summary type=\"html\">" + escaped(post.left(240)) + "</summary>\n";
        // The search from position 8 skips the opening tag and finds the end tag of the first
        // paragraph. The body is therefore the whole post, a numbered paragraph that makes it
        // distinct, and then the post again from that end tag on, which nearly doubles its length.
        document += "<content type=\"html\">" +
                    escaped(post + QStringLiteral("<p>Post %1.</p>").arg(number) + post.mid(post.indexOf(u'<', 8))) +
                    "</content>\n</entry>\n";
    }
    document += "</feed>\n";
    return document;
}

// glibc merges the small blocks a step frees only at the next larger request, which may fall in
// another step's timer. Each timed step starts with none pending and ends by merging what it
// freed, so that the reader and the bare parse each pay for freeing their own document.
void settleFreedBlocks()
{
    // The volatile pointer keeps the compiler from removing a malloc and free pair whose result is
    // unused. The size matters too: a small request would be served from a bin and would not make
    // glibc merge the pending blocks.
    void* volatile block = std::malloc(4096);
    std::free(block);
}

// Returns the milliseconds for building the libxml2 tree and freeing it. The free is inside the
// timer because the reader's own figure also includes releasing what it parsed. If parsing fails,
// xmlFreeDoc accepts the null document.
double parseWithLibxml2(const QByteArray& data)
{
    settleFreedBlocks();
    QElapsedTimer timer;
    timer.start();
    xmlDoc* document = xmlReadMemory(data.constData(), int(data.size()), nullptr, "UTF-8", ParseOptions);
    xmlFreeDoc(document);
    settleFreedBlocks();
    return timer.nsecsElapsed() / 1e6;
}

// Returns the milliseconds for the dump alone: the tree is built before the timer starts and freed
// after the clock is read. ParseOptions drops blank nodes, which lets the formatted dump indent
// afresh; with whitespace nodes kept, libxml2 would leave those elements unindented.
double serializeWithLibxml2(const QByteArray& data)
{
    xmlDoc* document = xmlReadMemory(data.constData(), int(data.size()), nullptr, "UTF-8", ParseOptions);
    QElapsedTimer timer;
    timer.start();
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &bytes, &size, "UTF-8", 1);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // libxml2 allocates the output buffer and hands it to the caller, who must release it with
    // xmlFree.
    xmlFree(bytes);
    xmlFreeDoc(document);
    return elapsed;
}

// Text and blobs are both held as a QByteArray, so blobs get a type of their own. Without it
// SqlValue would list the same type twice, and std::get_if could not tell which bind call a value
// needs. In SqlValue, std::monostate stands for NULL.
struct Blob {
    QByteArray bytes;
};
using SqlValue = std::variant<std::monostate, qint64, double, QByteArray, Blob>;

// One table's rows with the statement that writes them. Each row holds exactly `columns` values,
// in the order of the placeholders in `insert`; rawSave binds by position and relies on this.
struct TableRows {
    QString insert;
    int columns = 0;
    QList<QList<SqlValue>> rows;
};

// Every row the store wrote for the library tables (not its history or metadata), read back so
// that the same rows can be written through the C API.
QList<TableRows> storedRows(const QString& path, const StoreSchema& schema)
{
    // A separate connection to the store's file, so it sees only what has been committed. It must
    // therefore run after the context's save.
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    QStringList tables;
    for (const StoreSchema::Table& table : schema.tables()) {
        // Split rows are written to their main and side tables, not through the view.
        if (table.hasSideTable()) {
            tables.append({table.mainName, table.sideName});
        } else {
            tables.append(table.name);
        }
    }
    for (const StoreSchema::JoinTable& table : schema.joinTables()) {
        tables.append(table.name);
    }
    QList<TableRows> result;
    for (const QString& table : tables) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, ("SELECT * FROM " + StoreSchema::quote(table)).toUtf8().constData(), -1,
                           &statement, nullptr);
        TableRows rows;
        // The column count and names are available from the prepared statement before the first
        // step, so the INSERT can be built even for a table without rows.
        rows.columns = sqlite3_column_count(statement);
        QStringList names;
        QStringList placeholders;
        for (int column = 0; column < rows.columns; ++column) {
            names.append(StoreSchema::quote(QString::fromUtf8(sqlite3_column_name(statement, column))));
            placeholders.append(QStringLiteral("?"));
        }
        // Passing the three strings in one arg() call substitutes them in a single pass, so a
        // percent sign in a name is not taken for a placeholder. A table of three columns ends in
        // VALUES (?,?,?).
        rows.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(StoreSchema::quote(table), names.join(u','), placeholders.join(u','));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QList<SqlValue> row;
            for (int column = 0; column < rows.columns; ++column) {
                // SQLite types each value, not each column, so the type is asked for every cell
                // and the copy is later bound with the same storage class. The question has to
                // come before a value is fetched, since a converting fetch would make the answer
                // undefined.
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    row.append(qint64(sqlite3_column_int64(statement, column)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_TEXT:
                    // The QByteArray copies the bytes, which is needed because SQLite's pointer is
                    // valid only until the next step or finalize. The explicit length keeps
                    // embedded zero bytes.
                    row.append(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                          sqlite3_column_bytes(statement, column)));
                    break;
                case SQLITE_BLOB:
                    row.append(Blob{QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                               sqlite3_column_bytes(statement, column))});
                    break;
                // NULL is the only storage class left.
                default:
                    row.append(std::monostate());
                }
            }
            rows.rows.append(row);
        }
        sqlite3_finalize(statement);
        // Tables without rows are left out, so rawSave does not spend time preparing statements
        // that would insert nothing.
        if (!rows.rows.isEmpty()) {
            result.append(rows);
        }
    }
    sqlite3_close(database);
    return result;
}

// The rows into a new database with the store's tables and indexes and its pragmas: one prepared
// statement per table, one transaction.
double rawSave(const QString& path, const StoreSchema& schema, const QList<TableRows>& tables)
{
    // Opening the database happens before the timer starts, so creating the tables and indexes is
    // not part of the figure.
    sqlite3* database = openRawStoreDatabase(path, schema);
    QElapsedTimer timer;
    timer.start();
    // Takes the write lock at once instead of at the first insert. A single transaction also means
    // one commit for all the rows, not one for each.
    sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const TableRows& table : tables) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, table.insert.toUtf8().constData(), -1, &statement, nullptr);
        for (const QList<SqlValue>& row : table.rows) {
            // A statement that has been stepped must be reset before it accepts new bindings; on
            // the first row this does nothing. Reset keeps the old bindings, which is harmless
            // here because each column is bound again, NULLs included.
            sqlite3_reset(statement);
            for (int column = 0; column < table.columns; ++column) {
                const SqlValue& value = row.at(column);
                if (const auto* integer = std::get_if<qint64>(&value)) {
                    // Bind positions start at 1 while the row's list starts at 0, hence the
                    // `column + 1` in each branch.
                    sqlite3_bind_int64(statement, column + 1, *integer);
                } else if (const auto* real = std::get_if<double>(&value)) {
                    sqlite3_bind_double(statement, column + 1, *real);
                } else if (const auto* text = std::get_if<QByteArray>(&value)) {
                    // SQLITE_STATIC makes SQLite use the bytes in place without copying. That
                    // requires them to stay unchanged until the statement is done with them, which
                    // holds because they belong to `tables`, and the caller keeps that for the
                    // whole call.
                    sqlite3_bind_text(statement, column + 1, text->constData(), int(text->size()), SQLITE_STATIC);
                } else if (const auto* blob = std::get_if<Blob>(&value)) {
                    sqlite3_bind_blob(statement, column + 1, blob->bytes.constData(), int(blob->bytes.size()),
                                      SQLITE_STATIC);
                } else {
                    sqlite3_bind_null(statement, column + 1);
                }
            }
            // A failed row is reported on stderr and the loop goes on, so a message here means
            // that the raw figure covers fewer rows than the count printed with it.
            if (sqlite3_step(statement) != SQLITE_DONE) {
                std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(database));
            }
        }
        sqlite3_finalize(statement);
    }
    // The commit is part of the cost of saving, so the clock is read only after it. Closing the
    // connection is left out.
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    sqlite3_close(database);
    return elapsed;
}

// Takes its list by value, so sorting leaves the caller's order alone. Five rounds give the third
// smallest value; an even count would give the upper of the two middle ones, and an empty list
// gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

// Generates both documents once, then runs the rounds and prints medians. A failure in loading the
// model, opening a store, or reading, saving or writing ends the run with 1, before any ratio is
// printed.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The argument sets only the number of podcast items; the Atom feed keeps its fixed size. Text
    // that is not a number converts to 0 and is raised to 10, as is any smaller value.
    const int count = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    // Holds the databases of all the rounds and removes them when main returns, on the error paths
    // too.
    QTemporaryDir directory;
    // Set ahead of the first UserDefaults and model calls, so that whatever looks the variable up
    // finds the temporary directory.
    qputenv("NIVOLO_CONTAINER_DIR", directory.path().toUtf8());
    UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    auto model = NVLLibraryObject::loadLibraryModel();
    if (!model) {
        std::fprintf(stderr, "%s\n", qPrintable(model.error().debugDescription()));
        return 1;
    }
    // Built outside the rounds, so each round reads the same bytes and generating them falls in no
    // timer.
    const QByteArray document = podcastDocument(count);
    const QByteArray weblog = atomDocument(AtomEntries);
    QTextStream out(stdout);
    out << "Atom document: " << AtomEntries << " entries, " << weblog.size() / 1e6 << " MB\n";
    // VmHWM is the highest resident size the process has reached so far. Printed here, it shows
    // how much the generated documents already account for in the final figure.
    out << "document: " << count << " items, " << document.size() / 1e6 << " MB; peak RSS before reading "
        << residentMegabytes("VmHWM:") << " MB\n";
    // Sends the buffered lines out before the long rounds begin.
    out.flush();

    // Each round reads the document into a new store, saves and writes the feed, then does the
    // same work with libxml2 and SQLite; medians of the rounds, so load on the machine hits both
    // sides alike.
    constexpr int Rounds = 5;
    QList<double> readTimes, parseTimes, saveTimes, rawSaveTimes, writeTimes, dumpTimes, atomReadTimes, atomParseTimes;
    // These three are overwritten in each round, so the report shows the values of the last one.
    qsizetype objectCount = 0;
    qsizetype rowCount = 0;
    double writtenMegabytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        // A new file name for each round, so each save starts from an empty store.
        const QString storePath = directory.filePath(QStringLiteral("Library%1.sqlite").arg(round));
        auto store = PersistentStore::open(storePath, *model);
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error().debugDescription()));
            return 1;
        }
        auto background = ManagedObjectContext::newBackgroundContext(*store);
        background->setName(QStringLiteral("NVLBackgroundContext"));
        QByteArray written;
        // A return inside the block below leaves only the block, not main. This flag carries the
        // outcome out and is set only once every step has succeeded.
        bool succeeded = false;
        background->performAndWait([&] {
            settleFreedBlocks();
            QElapsedTimer timer;
            timer.start();
            // The second settling call comes before the clock is read, so merging the blocks freed
            // by the reader counts towards the reader, just as in parseWithLibxml2.
            auto feed = NVLFeedXMLReader::feedWithData(document, background.get());
            settleFreedBlocks();
            readTimes.append(timer.nsecsElapsed() / 1e6);
            if (!feed) {
                std::fprintf(stderr, "read failed: %s\n", qPrintable(feed.error().debugDescription()));
                return;
            }
            // Counted between the two timed steps; the restart below discards the time it takes.
            objectCount = background->insertedObjects().size();

            timer.restart();
            if (auto saved = background->save(); !saved) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.error().debugDescription()));
                return;
            }
            saveTimes.append(timer.nsecsElapsed() / 1e6);

            NVLFeedXMLWriter::Options options;
            // Matches the formatted dump that serializeWithLibxml2 asks of libxml2, so both sides
            // pay for indentation.
            options.formatted = true;
            timer.restart();
            auto data = NVLFeedXMLWriter::data(**feed, options);
            writeTimes.append(timer.nsecsElapsed() / 1e6);
            if (!data) {
                std::fprintf(stderr, "write failed: %s\n", qPrintable(data.error().debugDescription()));
                return;
            }
            // Kept beyond the block because libxml2 is later timed on dumping this same document.
            written = *data;

            settleFreedBlocks();
            timer.restart();
            // Read only after the save, and not saved itself. Moving it ahead of the save would
            // add the Atom feed to the save figure and to the rows that are read back for rawSave.
            auto atomFeed = NVLFeedXMLReader::feedWithData(weblog, background.get());
            settleFreedBlocks();
            atomReadTimes.append(timer.nsecsElapsed() / 1e6);
            if (!atomFeed) {
                std::fprintf(stderr, "Atom read failed: %s\n", qPrintable(atomFeed.error().debugDescription()));
                return;
            }
            succeeded = true;
        });
        if (!succeeded) {
            return 1;
        }
        // Lets go of the context before the baselines are timed.
        background.reset();
        parseTimes.append(parseWithLibxml2(document));
        atomParseTimes.append(parseWithLibxml2(weblog));
        // Read back from the file this round has just saved, so rawSave writes the rows the store
        // wrote. The reading is not timed.
        const QList<TableRows> rows = storedRows(storePath, (*store)->schema());
        rowCount = 0;
        for (const TableRows& table : rows) {
            rowCount += table.rows.size();
        }
        rawSaveTimes.append(
            rawSave(directory.filePath(QStringLiteral("Raw%1.sqlite").arg(round)), (*store)->schema(), rows));
        dumpTimes.append(serializeWithLibxml2(written));
        writtenMegabytes = written.size() / 1e6;
    }

    out << "read: reader " << median(readTimes) << " ms (" << objectCount << " new objects), xmlReadMemory "
        << median(parseTimes) << " ms\n";
    // The ratio of the two medians, not the median of each round's ratio. Above 1 the reader is
    // slower than the bare parse: 300 ms against 100 ms prints 3.
    out << "ratio read " << median(readTimes) / median(parseTimes) << "\n";
    out << "read-atom: reader " << median(atomReadTimes) << " ms, xmlReadMemory " << median(atomParseTimes) << " ms\n";
    out << "ratio read-atom " << median(atomReadTimes) / median(atomParseTimes) << "\n";
    out << "save: store " << median(saveTimes) << " ms, SQLite " << median(rawSaveTimes) << " ms (" << rowCount
        << " rows)\n";
    out << "ratio save " << median(saveTimes) / median(rawSaveTimes) << "\n";
    out << "write: writer " << median(writeTimes) << " ms (" << writtenMegabytes << " MB), libxml2 formatted dump "
        << median(dumpTimes) << " ms\n";
    out << "ratio write " << median(writeTimes) / median(dumpTimes) << "\n";
    // The peak does not fall again, so this covers the whole run, with the libxml2 trees and the
    // rows copied for rawSave included.
    out << "memory peak-rss-mb " << residentMegabytes("VmHWM:") << "\n";
    return 0;
}
