#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

// The rich-text editor's way in and out: golden round trips of body fragments that show one rule
// each, and what the document holds after an import.
class TestRichTextIO final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void goldenRoundTrips_data();
    void goldenRoundTrips();
    void preferredTagsBothWays();

private:
    QTemporaryDir m_home;
    std::unique_ptr<nvl::UserDefaults> m_defaults;
    nvl::NotificationCenter m_center;
    std::unique_ptr<NVLHTMLTagStyleManager> m_styles;
};

namespace {

const QString GoldenDirectory = QStringLiteral(NIVOLO_TEST_DATA_DIR "/richtext/golden");
const QUrl BaseURL(QStringLiteral("http://example.com/feed/"));

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString roundTrip(const QString& body, const NVLHTMLTagStyleManager* styles, const RichTextExportOptions& options = {})
{
    QTextDocument document;
    auto imported = RichTextDocument::readHTMLBody(document, body, BaseURL, styles);
    if (!imported) {
        return QStringLiteral("<import failed: %1>").arg(imported.error().localizedDescription());
    }
    return RichTextDocument::bodyHTMLString(document, options);
}

} // namespace

void TestRichTextIO::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_defaults = std::make_unique<nvl::UserDefaults>(m_home.filePath(QStringLiteral("settings.ini")));
    m_styles = std::make_unique<NVLHTMLTagStyleManager>(*m_defaults, m_center);
    QVERIFY(m_styles->defaultStyle() != nullptr);
}

void TestRichTextIO::goldenRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = QDir(GoldenDirectory).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".expected.html"))) {
            QTest::newRow(qPrintable(name)) << name.chopped(5);
        }
    }
}

void TestRichTextIO::goldenRoundTrips()
{
    QFETCH(QString, name);
    const QString input = readText(GoldenDirectory + u'/' + name + QStringLiteral(".html"));
    const QString expected = readText(GoldenDirectory + u'/' + name + QStringLiteral(".expected.html"));
    const QString actual = roundTrip(input, m_styles.get());
    if (actual != expected) {
        // What came out, for a reviewer to compare with the fixture.
        QDir().mkpath(QDir::currentPath() + QStringLiteral("/richtext-actual"));
        QFile out(QDir::currentPath() + QStringLiteral("/richtext-actual/") + name + QStringLiteral(".expected.html"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(actual.toUtf8());
        }
    }
    QCOMPARE(actual, expected);
}

void TestRichTextIO::preferredTagsBothWays()
{
    const QString body = QStringLiteral("<p><b>b</b> <strong>s</strong> <i>i</i> <em>e</em></p>");
    RichTextExportOptions plain;
    plain.preferStrong = false;
    plain.preferEmphasis = false;
    QCOMPARE(roundTrip(body, m_styles.get(), plain), QStringLiteral("<p><b>b</b> <b>s</b> <i>i</i> <i>e</i></p>\n\n"));
    QCOMPARE(roundTrip(body, m_styles.get()),
             QStringLiteral("<p><strong>b</strong> <strong>s</strong> <em>i</em> <em>e</em></p>\n\n"));
}

QTEST_MAIN(TestRichTextIO)
#include "tst_richtextio.moc"
