// The Feed tab against other implementations: a channel edited through the real panes is written
// by our writer and read by python3-feedparser (title, link, language, categories with their
// domains, ttl, cloud) and by xmllint (skip days and hours, the xml-stylesheet instructions in
// order); the German weekday symbols and language names the tab shows are CLDR's as python3-babel
// has them.
#include "../model/LibraryTestFixture.h"
#include "FeedTabWindow.h"

#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/content/NVLFeedListPanes.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"
#include "feedsettingscore/FeedOverviewRules.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedLanguage.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "text/LocaleNames.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLTableView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nvl;
using nvl::feedsettings::FeedSectionCommand;

namespace {

// The absolute path bypasses PATH, so a virtual environment's interpreter placed first there is
// not picked up. xmllint, by contrast, is looked up through PATH.
const QString Python = QStringLiteral("/usr/bin/python3");
// NIVOLO_SOURCE_DIR has to expand to a string literal, since it is joined to the next one at
// compile time. The trailing slash lets script names be appended directly.
const QString Oracles = QStringLiteral(NIVOLO_SOURCE_DIR "/tests/feedsettings/oracles/");

// What the program printed; fails the test when it did not run or failed.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    // Failure comes back as a warning and an empty array, so callers have to treat empty output as
    // an error.
    if (!process.waitForStarted(30000)) {
        qWarning().noquote() << program << "did not start; install-deps.sh installs it";
        return {};
    }
    // Closing the write channel sends end of file once the input is written. Without it, a program
    // that reads standard input to its end would sit there until the timeout below.
    process.write(input);
    process.closeWriteChannel();
    // The wait comes first because exit status and exit code mean something only once the process
    // has ended. A timeout, a crash and a non-zero code all count as failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

// Replaces the field's text through key events, so its validator and signals take part as they do
// for a user. Return is what makes the line edit report that editing is finished.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Types into a cell of a pane's table the way a person does: the cell's editor, then Return.
void typeInCell(NVLTableView* table, int row, int column, const QString& text)
{
    const QModelIndex index = table->model()->index(row, column);
    table->setCurrentIndex(index);
    table->edit(index);
    // The cell editor is created by the view's delegate and has no accessor here; it is found
    // through the keyboard focus it receives on opening. This works only while the window is shown
    // and holds the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate commits on Return through a queued call, so the model may still hold the
    // old text here. The retrying comparison runs the event loop until the new text arrives.
    QTRY_COMPARE(index.data().toString(), text);
}

} // namespace

// One library fixture serves the whole run, while each test function gets its own opened store,
// closed again afterwards. The first test takes a channel from pane edits through the model and
// the writer to a file that two foreign readers parse; the second compares in-memory names with
// CLDR's and needs no window.
class FeedTabOracleTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void writtenChannelReadsTheSameElsewhere()
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setDescriptionText(QStringLiteral("Notes from the harbour"));
        m_context->processPendingChanges();
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, feed, QSize(1000, 1400));
        // Focus and key events need a window that is really on screen, and both typing helpers
        // depend on them.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        NVLFeedOverviewViewController* overview = tab->overviewPane();
        type(overview->titleField(), QStringLiteral("Harbour & Tide Notes"));
        type(overview->linkField(), QStringLiteral("https://example.org/harbour"));
        // The entry is found by its language code, not its label, so the lookup does not depend on
        // the language the names are shown in.
        const int german = overview->languagePopUp()->findData(QStringLiteral("de"));
        QVERIFY(german >= 0);
        overview->languagePopUp()->setCurrentIndex(german);
        // Setting the index from code does not emit activated, which Qt reserves for a user's
        // choice, so it is emitted by hand.
        Q_EMIT overview->languagePopUp()->activated(german);

        tab->showFeedCategories();
        NVLTableView* categories = tab->categoriesPane()->tableView();
        // The second name contains markup characters that must be escaped on writing and come back
        // unchanged. It also has no domain, which covers a category without that attribute.
        const QList<std::pair<QString, QString>> wanted{
            {QStringLiteral("Harbours"), QStringLiteral("https://example.org/taxonomy")},
            {QStringLiteral("Ships <& boats>"), QString()}};
        for (const auto& [name, domain] : wanted) {
            tab->categoriesPane()->addCategory();
            // The new category is expected at the end: row 0 on the first pass, row 1 on the
            // second.
            const int row = categories->model()->rowCount() - 1;
            typeInCell(categories, row, 0, name);
            if (!domain.isEmpty()) {
                typeInCell(categories, row, 1, domain);
            }
        }

        tab->showFeedAdditionalInfo();
        QSpinBox* ttl = tab->additionalInfoPane()->ttlField();
        ttl->setFocus();
        ttl->selectAll();
        QTest::keyClicks(ttl, QStringLiteral("90"));
        QTest::keyClick(ttl, Qt::Key_Return);
        // Checking the model before anything is written separates a pane that did not commit from
        // a writer that lost the value.
        QCOMPARE(feed->channel()->ttl(), 90);

        tab->addFeedCloud();
        NVLFeedCloudViewController* cloud = tab->cloudPane();
        type(cloud->domainField(), QStringLiteral("rpc.example.org"));
        cloud->portField()->setValue(8080);
        // setValue does not emit editingFinished, so the signal that ends a user's edit is sent
        // explicitly.
        Q_EMIT cloud->portField()->editingFinished();
        type(cloud->pathField(), QStringLiteral("/RPC2"));
        type(cloud->registerProcedureField(), QStringLiteral("pleaseNotify"));
        const int soap = cloud->protocolPopUp()->findData(QStringLiteral("soap"));
        cloud->protocolPopUp()->setCurrentIndex(soap);
        Q_EMIT cloud->protocolPopUp()->activated(soap);

        tab->showSkipHoursDays();
        NVLFeedSkipHoursDaysViewController* skip = tab->skipHoursDaysPane();
        // Days and hours are clicked in descending order, Saturday before Sunday and 23 before 2,
        // so the ascending results checked further down cannot simply be the click order.
        skip->dayButtons().at(6)->click();
        skip->dayButtons().at(0)->click();
        skip->hourButtons().at(23)->click();
        skip->hourButtons().at(2)->click();

        tab->showStylesheets();
        NVLTableView* stylesheets = tab->stylesheetsPane()->tableView();
        const QList<std::pair<QString, QString>> sheets{
            {QStringLiteral("https://example.org/feed.xsl"), QStringLiteral("text/xsl")},
            {QStringLiteral("/style.css"), QStringLiteral("text/css")}};
        for (const auto& [href, type] : sheets) {
            tab->stylesheetsPane()->addStylesheet();
            const int row = stylesheets->model()->rowCount() - 1;
            typeInCell(stylesheets, row, 0, href);
            typeInCell(stylesheets, row, 1, type);
        }

        // The folder is deleted when this object goes out of scope, so it has to outlive every
        // external program that reads the file.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("feed.xml"));
        const nvl::Result<QByteArray> written = NVLFeedXMLWriter::data(*feed);
        QVERIFY(written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*written);
        // Closing flushes the buffered bytes; the other processes could otherwise read an
        // incomplete file.
        file.close();

        const QJsonObject read =
            QJsonDocument::fromJson(run(Python, {Oracles + QStringLiteral("feedparser_channel.py"), path})).object();
        // Empty or unparsable output becomes an empty object, so this one check also catches a
        // script that failed to run.
        QVERIFY2(!read.isEmpty(), "python3-feedparser did not read the feed");
        // feedparser sets bozo for XML that is not well formed but may still return values from
        // it, so matching fields alone would not prove the file correct.
        QVERIFY(!read.value(QStringLiteral("bozo")).toBool());
        QCOMPARE(read.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour & Tide Notes"));
        QCOMPARE(read.value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/harbour"));
        QCOMPARE(read.value(QStringLiteral("language")).toString(), QStringLiteral("de"));
        // Numbers come back as text here: the model's 90 is compared as "90", and the port 8080
        // below as "8080".
        QCOMPARE(read.value(QStringLiteral("ttl")).toString(), QStringLiteral("90"));
        QJsonArray expectedCategories;
        for (const auto& [name, domain] : wanted) {
            // A null domain becomes an empty JSON string, so the category without one is expected
            // as its name followed by "".
            expectedCategories.append(QJsonArray{name, domain});
        }
        QCOMPARE(read.value(QStringLiteral("categories")).toArray(), expectedCategories);
        // The expected key is registerprocedure in lower case, because feedparser lowercases
        // attribute names.
        QCOMPARE(read.value(QStringLiteral("cloud")).toObject(),
                 (QJsonObject{{QStringLiteral("domain"), QStringLiteral("rpc.example.org")},
                              {QStringLiteral("port"), QStringLiteral("8080")},
                              {QStringLiteral("path"), QStringLiteral("/RPC2")},
                              {QStringLiteral("registerprocedure"), QStringLiteral("pleaseNotify")},
                              {QStringLiteral("protocol"), QStringLiteral("soap")}}));

        // Splits the output into one entry per line and drops the empty piece after the last
        // newline. A failed run gives an empty list, which none of the expectations below accept.
        const auto xpath = [&path](const QString& expression) {
            return QString::fromUtf8(run(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, path}))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        // The writer lists the stored names in plain text order.
        QCOMPARE(feed->channel()->skipDays(), QStringLiteral("Sunday,Saturday"));
        // The stored list starts with Sunday, but "Sa" sorts before "Su", so Saturday is written
        // first.
        QCOMPARE(xpath(QStringLiteral("//skipDays/day/text()")),
                 (QStringList{QStringLiteral("Saturday"), QStringLiteral("Sunday")}));
        QCOMPARE(xpath(QStringLiteral("//skipHours/hour/text()")),
                 (QStringList{QStringLiteral("2"), QStringLiteral("23")}));
        // The leading slash selects only instructions that are children of the document itself,
        // outside the root element, where stylesheet instructions belong.
        const QStringList instructions = xpath(QStringLiteral("/processing-instruction('xml-stylesheet')"));
        // A wrong count ends the test here, which keeps the at(0) and at(1) calls below within
        // range.
        QCOMPARE(instructions.size(), 2);
        // Matching each attribute separately leaves their order and any further attributes open,
        // while the list positions still pin the order of the two instructions.
        QVERIFY2(instructions.at(0).contains(QStringLiteral("href=\"https://example.org/feed.xsl\"")) &&
                     instructions.at(0).contains(QStringLiteral("type=\"text/xsl\"")),
                 qPrintable(instructions.at(0)));
        QVERIFY2(instructions.at(1).contains(QStringLiteral("href=\"/style.css\"")) &&
                     instructions.at(1).contains(QStringLiteral("type=\"text/css\"")),
                 qPrintable(instructions.at(1)));
    }

    // Sends every language code the program knows to the script, one per line on standard input,
    // and gets back a JSON object with the narrow and wide weekday names and the language names by
    // code.
    void germanNamesAreCLDRs()
    {
        const QList<QVariantMap>& all = NVLFeedLanguage::allLanguages();
        QByteArray codes;
        for (const QVariantMap& language : all) {
            codes += language.value(QStringLiteral("code")).toString().toUtf8() + '\n';
        }
        const QJsonObject cldr =
            QJsonDocument::fromJson(
                run(Python, {Oracles + QStringLiteral("cldr_names.py"), QStringLiteral("de_DE")}, codes))
                .object();
        QVERIFY2(!cldr.isEmpty(), "python3-babel did not answer");
        const auto strings = [](const QJsonArray& array) {
            QStringList list;
            for (const QJsonValue& value : array) {
                list.append(value.toString());
            }
            return list;
        };
        // Whole lists are compared, so a week that starts on a different day fails as well as a
        // wrong symbol. True selects the narrow form, false the wide one.
        QCOMPARE(nvl::text::weekdaySymbols(true, QStringLiteral("de_DE")),
                 strings(cldr.value(QStringLiteral("narrow")).toArray()));
        QCOMPARE(nvl::text::weekdaySymbols(false, QStringLiteral("de_DE")),
                 strings(cldr.value(QStringLiteral("wide")).toArray()));

        const QJsonObject names = cldr.value(QStringLiteral("languages")).toObject();
        const QList<QVariantMap> german = nvl::feedsettings::localizedLanguages(all, QStringLiteral("de_DE"));
        // Differences are collected rather than failing at the first, so one run reports every
        // language that disagrees.
        QStringList differing;
        int compared = 0;
        for (const QVariantMap& language : german) {
            const QString code = language.value(QStringLiteral("code")).toString();
            // Codes for which the script returned no name have nothing to be compared with and are
            // left out of the count.
            if (!names.contains(code)) {
                continue;
            }
            ++compared;
            if (language.value(QStringLiteral("name")).toString() != names.value(code).toString()) {
                differing.append(code + QStringLiteral(": ") + language.value(QStringLiteral("name")).toString() +
                                 QStringLiteral(" / ") + names.value(code).toString());
            }
        }
        // Without this minimum the test would pass when no code matched, since an empty comparison
        // finds no differences. At least 101 languages must really have been compared.
        QVERIFY(compared > 100);
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QStringLiteral("; "))));
    }
};

// The macro creates the QApplication that the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(FeedTabOracleTest)
#include "tst_feedtaboracle.moc"
