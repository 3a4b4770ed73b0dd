// What the Feed tab decides, as tables without a display: the language list and the custom code,
// and the enabled state, titles and questions of the optional sections' commands.
#include "feedsettingscore/FeedOverviewRules.h"
#include "feedsettingscore/FeedSectionRules.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(nvl::feedsettings::ChannelSectionState)

using namespace nvl::feedsettings;

namespace {

QVariantMap language(const QString& code, const QString& name)
{
    return {{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
}

QString nameOf(const QList<QVariantMap>& languages, const QString& code)
{
    const int row = indexOfLanguageCode(languages, code);
    return row < 0 ? QString() : languages.at(row).value(QStringLiteral("name")).toString();
}

} // namespace

class TestFeedTabCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void customLanguageCode_data();
    void customLanguageCode();
    void languageLookup();
    void languageNamesFollowTheDisplayLocale();
    void sectionCommands_data();
    void sectionCommands();
    void removeAsksOnlyWhenDataWouldGo();
};

void TestFeedTabCore::customLanguageCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("canEnter");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one character") << QStringLiteral("e") << false;
    QTest::newRow("two characters") << QStringLiteral("en") << true;
    QTest::newRow("with region") << QStringLiteral("pt-BR") << true;
    QTest::newRow("not in any list") << QStringLiteral("x-klingon") << true;
}

void TestFeedTabCore::customLanguageCode()
{
    QFETCH(QString, code);
    QFETCH(bool, canEnter);
    QCOMPARE(canEnterLanguageCode(code), canEnter);
}

void TestFeedTabCore::languageLookup()
{
    const QList<QVariantMap> list{language(QStringLiteral("de"), QStringLiteral("German")),
                                  language(QStringLiteral("en-us"), QStringLiteral("English (United States)")),
                                  language(QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)"))};
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("de")), 0);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("EN-US")), 1);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("en_US")), 1);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral(" pt-br ")), 2);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("en")), -1);
    QCOMPARE(indexOfLanguageCode(list, QString()), -1);
}

void TestFeedTabCore::languageNamesFollowTheDisplayLocale()
{
    const QList<QVariantMap> list{language(QStringLiteral("de"), QStringLiteral("German")),
                                  language(QStringLiteral("fr"), QStringLiteral("French")),
                                  language(QStringLiteral("en-us"), QStringLiteral("English (United States)")),
                                  language(QStringLiteral("qqq"), QStringLiteral("Kept As Listed"))};
    // CLDR's names, as ICU has them.
    const QList<QVariantMap> german = localizedLanguages(list, QStringLiteral("de_DE"));
    QCOMPARE(nameOf(german, QStringLiteral("de")), QStringLiteral("Deutsch"));
    QCOMPARE(nameOf(german, QStringLiteral("fr")), QStringLiteral("Französisch"));
    QCOMPARE(nameOf(german, QStringLiteral("en-us")), QStringLiteral("Englisch (Vereinigte Staaten)"));
    // A code ICU has no name for keeps the list's name.
    QCOMPARE(nameOf(german, QStringLiteral("qqq")), QStringLiteral("Kept As Listed"));
    // Sorted by the shown name.
    QStringList names;
    for (const QVariantMap& entry : german) {
        names.append(entry.value(QStringLiteral("name")).toString());
    }
    QCOMPARE(names, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("Englisch (Vereinigte Staaten)"),
                                 QStringLiteral("Französisch"), QStringLiteral("Kept As Listed")}));
    const QList<QVariantMap> english = localizedLanguages(list, QStringLiteral("en_US"));
    QCOMPARE(nameOf(english, QStringLiteral("de")), QStringLiteral("German"));
}

void TestFeedTabCore::sectionCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<ChannelSectionState>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("title");

    const ChannelSectionState none;
    ChannelSectionState plain;
    plain.hasFeed = true;
    ChannelSectionState withCloud = plain;
    withCloud.hasCloud = true;
    ChannelSectionState infoShown = plain;
    infoShown.showAdditionalInfo = true;
    ChannelSectionState infoWithEditor = infoShown;
    infoWithEditor.managingEditor = QStringLiteral("ed@example.com");
    ChannelSectionState infoWithTtl = infoShown;
    infoWithTtl.ttl = 60;
    ChannelSectionState hiddenWithValues = plain;
    hiddenWithValues.webMaster = QStringLiteral("web@example.com");

    const auto add = [](const char* name, FeedSectionCommand command, const ChannelSectionState& state, bool enabled,
                        const QString& title) { QTest::newRow(name) << int(command) << state << enabled << title; };
    // Without a feed nothing may be created or shown.
    add("add cloud, no feed", FeedSectionCommand::AddFeedCloud, none, false, QString());
    add("toggle cloud, no feed", FeedSectionCommand::ToggleFeedCloud, none, false, QStringLiteral("Show Feed Cloud"));
    add("show info, no feed", FeedSectionCommand::ShowFeedAdditionalInfo, none, false, QString());
    add("toggle info, no feed", FeedSectionCommand::ToggleFeedAdditionalInfo, none, false,
        QStringLiteral("Show Additional Info"));
    add("add cloud", FeedSectionCommand::AddFeedCloud, plain, true, QString());
    add("add cloud, has one", FeedSectionCommand::AddFeedCloud, withCloud, false, QString());
    add("toggle cloud, none", FeedSectionCommand::ToggleFeedCloud, plain, true, QStringLiteral("Show Feed Cloud"));
    add("toggle cloud, has one", FeedSectionCommand::ToggleFeedCloud, withCloud, true,
        QStringLiteral("Remove Feed Cloud…"));
    add("show info", FeedSectionCommand::ShowFeedAdditionalInfo, plain, true, QString());
    add("show info, shown", FeedSectionCommand::ShowFeedAdditionalInfo, infoShown, false, QString());
    add("toggle info, hidden", FeedSectionCommand::ToggleFeedAdditionalInfo, plain, true,
        QStringLiteral("Show Additional Info"));
    add("toggle info, hidden with values", FeedSectionCommand::ToggleFeedAdditionalInfo, hiddenWithValues, true,
        QStringLiteral("Show Additional Info"));
    add("toggle info, shown empty", FeedSectionCommand::ToggleFeedAdditionalInfo, infoShown, true,
        QStringLiteral("Hide Additional Info"));
    add("toggle info, editor", FeedSectionCommand::ToggleFeedAdditionalInfo, infoWithEditor, true,
        QStringLiteral("Remove Additional Info…"));
    add("toggle info, ttl", FeedSectionCommand::ToggleFeedAdditionalInfo, infoWithTtl, true,
        QStringLiteral("Remove Additional Info…"));
}

void TestFeedTabCore::sectionCommands()
{
    QFETCH(int, command);
    QFETCH(ChannelSectionState, state);
    QFETCH(bool, enabled);
    QFETCH(QString, title);
    const FeedSectionCommandState validated = validateFeedSectionCommand(FeedSectionCommand(command), state);
    QCOMPARE(validated.enabled, enabled);
    QCOMPARE(validated.title, title);
}

void TestFeedTabCore::removeAsksOnlyWhenDataWouldGo()
{
    // The titles that begin with "Remove" are exactly the cases that ask.
    ChannelSectionState state;
    state.hasFeed = true;
    QVERIFY(!removeCloudAsks(state));
    state.hasCloud = true;
    QVERIFY(removeCloudAsks(state));
    state.showAdditionalInfo = true;
    QVERIFY(!removeAdditionalInfoAsks(state));
    for (const auto& fill : QList<std::function<void(ChannelSectionState&)>>{
             [](ChannelSectionState& s) { s.managingEditor = QStringLiteral("a"); },
             [](ChannelSectionState& s) { s.webMaster = QStringLiteral("b"); },
             [](ChannelSectionState& s) { s.ttl = -1; }}) {
        ChannelSectionState filled = state;
        fill(filled);
        QVERIFY(removeAdditionalInfoAsks(filled));
        QVERIFY(validateFeedSectionCommand(FeedSectionCommand::ToggleFeedAdditionalInfo, filled)
                    .title.startsWith(QStringLiteral("Remove")));
    }
}

QTEST_GUILESS_MAIN(TestFeedTabCore)
#include "tst_feedtabcore.moc"
