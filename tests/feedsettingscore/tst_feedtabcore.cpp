// What the Feed tab decides, as tables without a display: the language list and the custom code,
// and the enabled state, titles and questions of the optional sections' commands.
#include "feedsettingscore/FeedOverviewRules.h"
#include "feedsettingscore/FeedSectionRules.h"
#include "feedsettingscore/SkipHoursDays.h"
#include "text/LocaleNames.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(nvl::feedsettings::ChannelSectionState)

// A toggle sequence: (index, on) pairs applied in order.
using Toggles = QList<std::pair<int, bool>>;
Q_DECLARE_METATYPE(Toggles)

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
    void skipDaysCodec_data();
    void skipDaysCodec();
    void skipDaysShownOnlyForExactNames();
    void skipHoursCodec_data();
    void skipHoursCodec();
    void weekdaySymbolsOfTheLocale();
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
    ChannelSectionState skipShown = plain;
    skipShown.showSkipHoursDays = true;
    ChannelSectionState skipWithDays = skipShown;
    skipWithDays.skipDays = QStringLiteral("Monday");
    ChannelSectionState skipWithHours = skipShown;
    skipWithHours.skipHours = QStringLiteral("3");
    add("show skip, no feed", FeedSectionCommand::ShowSkipHoursDays, none, false, QString());
    add("show skip", FeedSectionCommand::ShowSkipHoursDays, plain, true, QString());
    add("show skip, shown", FeedSectionCommand::ShowSkipHoursDays, skipShown, false, QString());
    add("toggle skip, hidden", FeedSectionCommand::ToggleSkipHoursDays, plain, true,
        QStringLiteral("Show Skip Hours & Days"));
    add("toggle skip, shown empty", FeedSectionCommand::ToggleSkipHoursDays, skipShown, true,
        QStringLiteral("Hide Skip Hours & Days"));
    add("toggle skip, days", FeedSectionCommand::ToggleSkipHoursDays, skipWithDays, true,
        QStringLiteral("Remove Skip Hours & Days…"));
    add("toggle skip, hours", FeedSectionCommand::ToggleSkipHoursDays, skipWithHours, true,
        QStringLiteral("Remove Skip Hours & Days…"));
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

void TestFeedTabCore::skipDaysCodec_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Toggles>("toggles");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<int>>("shownOn");
    QTest::newRow("week order, not click order")
        << QString() << Toggles{{5, true}, {1, true}} << QStringLiteral("Monday,Friday") << QList<int>{1, 5};
    QTest::newRow("last day off") << QStringLiteral("Sunday") << Toggles{{0, false}} << QString() << QList<int>{};
    QTest::newRow("toggling on twice keeps one")
        << QStringLiteral("Monday") << Toggles{{1, true}} << QStringLiteral("Monday") << QList<int>{1};
    // Pieces that name no day show nothing and go at the first toggle.
    QTest::newRow("lower case and spaces") << QStringLiteral("monday, Friday,Saturday") << Toggles{{0, true}}
                                           << QStringLiteral("Sunday,Saturday") << QList<int>{0, 6};
}

void TestFeedTabCore::skipDaysCodec()
{
    QFETCH(QString, stored);
    QFETCH(Toggles, toggles);
    QFETCH(QString, result);
    QFETCH(QList<int>, shownOn);
    QString value = stored;
    for (const auto& [day, on] : toggles) {
        value = toggledSkipDays(value, day, on);
    }
    QCOMPARE(value, result);
    QList<int> after;
    for (int day = 0; day < 7; ++day) {
        if (skipDayIsOn(value, day)) {
            after.append(day);
        }
    }
    QCOMPARE(after, shownOn);
}

void TestFeedTabCore::skipDaysShownOnlyForExactNames()
{
    const QString read = QStringLiteral("monday, Friday,Saturday");
    QVERIFY(!skipDayIsOn(read, 1));
    QVERIFY(!skipDayIsOn(read, 5));
    QVERIFY(skipDayIsOn(read, 6));
    QVERIFY(!skipDayIsOn(QString(), 0));
}

void TestFeedTabCore::skipHoursCodec_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Toggles>("toggles");
    QTest::addColumn<QString>("result");
    QTest::newRow("ascending") << QString() << Toggles{{23, true}, {0, true}} << QStringLiteral("0,23");
    QTest::newRow("last hour off") << QStringLiteral("7") << Toggles{{7, false}} << QString();
    QTest::newRow("second row leaves the first")
        << QStringLiteral("0,7") << Toggles{{15, true}} << QStringLiteral("0,7,15");
    QTest::newRow("padded and spaced pieces dropped")
        << QStringLiteral("07, 8,9,24,x") << Toggles{{1, true}} << QStringLiteral("1,9");
}

void TestFeedTabCore::skipHoursCodec()
{
    QFETCH(QString, stored);
    QFETCH(Toggles, toggles);
    QFETCH(QString, result);
    QString value = stored;
    for (const auto& [hour, on] : toggles) {
        value = toggledSkipHours(value, hour, on);
    }
    QCOMPARE(value, result);
    QVERIFY(!skipHourIsOn(QStringLiteral("07"), 7));
    QVERIFY(!skipHourIsOn(QString(), 0));
    QVERIFY(skipHourIsOn(QStringLiteral("0,23"), 23));
}

void TestFeedTabCore::weekdaySymbolsOfTheLocale()
{
    // CLDR's German names, Sunday first; the stored names stay English.
    QCOMPARE(nvl::text::weekdaySymbols(true, QStringLiteral("de_DE")),
             (QStringList{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("D"), QStringLiteral("M"),
                          QStringLiteral("D"), QStringLiteral("F"), QStringLiteral("S")}));
    QCOMPARE(nvl::text::weekdaySymbols(false, QStringLiteral("de_DE")),
             (QStringList{QStringLiteral("Sonntag"), QStringLiteral("Montag"), QStringLiteral("Dienstag"),
                          QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                          QStringLiteral("Samstag")}));
    QCOMPARE(nvl::text::weekdaySymbols(false, QStringLiteral("en_US")).first(), QStringLiteral("Sunday"));
    QCOMPARE(skipDayNames().first(), QStringLiteral("Sunday"));
}

QTEST_GUILESS_MAIN(TestFeedTabCore)
#include "tst_feedtabcore.moc"
