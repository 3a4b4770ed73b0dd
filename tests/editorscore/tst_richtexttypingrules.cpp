/*
 * Runs two tables of cases through RichTextTypingRules, one for a character being typed and one
 * for the text before a word break, using plain strings and no editor. Each _data method fills the
 * rows, and the slot of the same name runs once per row and fetches the columns by name. Both
 * calls answer with an optional, so a row writes -1 in its number column where no answer is
 * expected, and its remaining expected column is then not compared.
 */
#include "editorscore/RichTextTypingRules.h"

#include <QTest>

// The typing rules' decisions on text alone: the typed substitutions and the addresses found
// before a word break (the list starts are typed key by key in the item window's test).
class TestRichTextTypingRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void substitutions_data();
    void substitutions();
    void addresses_data();
    void addresses();
};

void TestRichTextTypingRules::substitutions_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("removed"); // -1: no substitution
    QTest::addColumn<QString>("text");
    QTest::newRow("opening at the start") << QString() << "\"" << 0 << "\u201c";
    QTest::newRow("closing after a word") << "word"
                                          << "\"" << 0 << "\u201d";
    QTest::newRow("opening after a bracket") << "("
                                             << "'" << 0 << "\u2018";
    QTest::newRow("apostrophe") << "it"
                                << "'" << 0 << "\u2019";
    QTest::newRow("opening after a space") << "a "
                                           << "'" << 0 << "\u2018";
    // The first hyphen already stands in the text, so one character before the cursor goes and the
    // dash takes the place of both: "a -" and a typed "-" give "a " and an em dash. The quote rows
    // remove 0, because the typed character itself is not part of before.
    QTest::newRow("second hyphen") << "a -"
                                   << "-" << 1 << "\u2014";
    QTest::newRow("one hyphen") << "a "
                                << "-" << -1 << QString();
    QTest::newRow("a letter") << "a"
                              << "b" << -1 << QString();
}

void TestRichTextTypingRules::substitutions()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(int, removed);
    QFETCH(QString, text);
    // Only the first character of typed is passed on, so a row must not leave that column empty.
    const auto substitution = RichTextTypingRules::substitution(before, typed.at(0), true, true);
    QCOMPARE(substitution.has_value(), removed >= 0);
    if (substitution) {
        QCOMPARE(substitution->removeBefore, removed);
        QCOMPARE(substitution->text, text);
    }
    // Switched off, nothing changes.
    QVERIFY(!RichTextTypingRules::substitution(before, typed.at(0), false, false).has_value());
}

void TestRichTextTypingRules::addresses_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("start"); // -1: no address
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "see https://example.com/a?b=1" << 4 << "https://example.com/a?b=1";
    QTest::newRow("www") << "www.example.org" << 0 << "http://www.example.org";
    QTest::newRow("closing punctuation") << "at (http://example.com)." << 4 << "http://example.com";
    QTest::newRow("www without a dot after") << "www.example" << -1 << QString();
    QTest::newRow("a plain word") << "example.com" << -1 << QString();
    QTest::newRow("scheme only") << "http://" << -1 << QString();
    QTest::newRow("another scheme") << "javascript:alert(1)" << -1 << QString();
}

void TestRichTextTypingRules::addresses()
{
    QFETCH(QString, before);
    QFETCH(int, start);
    QFETCH(QString, url);
    const auto link = RichTextTypingRules::linkBefore(before);
    QCOMPARE(link.has_value(), start >= 0);
    if (link) {
        QCOMPARE(link->start, start);
        QCOMPARE(link->url, url);
        QVERIFY(before.mid(link->start, link->length).endsWith(url.right(5)));
    }
}

QTEST_MAIN(TestRichTextTypingRules)
#include "tst_richtexttypingrules.moc"
