#include "itemeditorcore/ItemTagCompletions.h"

#include <QTest>

// The WordPress tags field's completions from the weblog's tags and the cleaning of added tokens.
class TestItemTagCompletions final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void completions_data();
    void completions();
    void cleaning();
};

void TestItemTagCompletions::completions_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QStringList>("weblogTags");
    QTest::addColumn<QStringList>("offered");
    const QStringList tags{u"Tides"_qs, u"tidal pools"_qs, u"Harbour"_qs, u"TIDES"_qs, u"Tides"_qs};
    // The typed part keeps its case; the rest comes from the tag.
    QTest::newRow("lower-case typing") << "ti" << QStringList{} << QStringList{u"Tides"_qs} << QStringList{u"tides"_qs};
    QTest::newRow("several, sorted, no duplicates")
        << "ti" << QStringList{} << tags << QStringList{u"tidal pools"_qs, u"tides"_qs, u"tiDES"_qs};
    // A present token is left out by exact comparison; its case variant is still offered.
    QTest::newRow("present token") << "Ti" << QStringList{u"Tides"_qs} << tags
                                   << QStringList{u"Tidal pools"_qs, u"TiDES"_qs};
    QTest::newRow("nothing matches") << "x" << QStringList{} << tags << QStringList{};
    QTest::newRow("feed without weblog") << "ti" << QStringList{u"own"_qs} << QStringList{} << QStringList{};
    QTest::newRow("nothing typed") << "" << QStringList{u"Harbour"_qs} << QStringList{u"Harbour"_qs, u"Tides"_qs}
                                   << QStringList{u"Tides"_qs};
}

void TestItemTagCompletions::completions()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, tokens);
    QFETCH(QStringList, weblogTags);
    QFETCH(QStringList, offered);
    QCOMPARE(ItemTagCompletions::completions(typed, tokens, weblogTags), offered);
}

void TestItemTagCompletions::cleaning()
{
    QCOMPARE(ItemTagCompletions::cleanedTokens({u"  tides "_qs, u"\n"_qs, u""_qs, u"\tharbour\n"_qs, u"low tide"_qs}),
             (QStringList{u"tides"_qs, u"harbour"_qs, u"low tide"_qs}));
    QCOMPARE(ItemTagCompletions::cleanedToken(u" \t "_qs), std::nullopt);
    QCOMPARE(ItemTagCompletions::cleanedToken(u" a b "_qs), std::optional<QString>(u"a b"_qs));
}

QTEST_GUILESS_MAIN(TestItemTagCompletions)
#include "tst_itemtagcompletions.moc"
