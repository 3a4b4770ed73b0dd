// What the Feed tab and the items pane decide, as tables without a display: the language list and
// the custom code, the enabled state, titles and questions of the optional sections' commands, the
// pane that takes image commands, and the item limit's decisions.
#include "feedsettingscore/FeedOverviewRules.h"
#include "feedsettingscore/FeedSectionRules.h"
#include "feedsettingscore/ItemsSettingsRules.h"
#include "feedsettingscore/SkipHoursDays.h"
#include "text/LocaleNames.h"

#include <QTest>

#include <functional>

// Registers the type with Qt's meta-type system, so the "state" column of sectionCommands_data can
// carry whole structs and QFETCH can read them back. The macro has to stand at global scope, hence
// the fully qualified name.
Q_DECLARE_METATYPE(nvl::feedsettings::ChannelSectionState)

// A toggle sequence: (index, on) pairs applied in order.
using Toggles = QList<std::pair<int, bool>>;
// The alias is needed here: a macro argument is split at the comma inside std::pair<int, bool>, so
// the spelled-out type could not be passed.
Q_DECLARE_METATYPE(Toggles)

using namespace nvl::feedsettings;

namespace {

// Builds one list entry in the shape the lookup and nameOf rely on: a map with the string keys
// "code" and "name".
QVariantMap language(const QString& code, const QString& name)
{
    return {{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
}

// Finds the row by code rather than by position, because localizedLanguages returns the entries in
// a new order. A missing code gives an empty string, so the calling QCOMPARE fails with a readable
// difference.
QString nameOf(const QList<QVariantMap>& languages, const QString& code)
{
    const int row = indexOfLanguageCode(languages, code);
    // The row is -1 when the code is not found, and QList::at must not be called with it.
    return row < 0 ? QString() : languages.at(row).value(QStringLiteral("name")).toString();
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is no test of its own: it fills
// the table for the slot of the same name without the suffix, which then runs once per row. Rename
// such a pair together, or QFETCH finds no columns.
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
    void removeTitlesMatchTheQuestions();
    void imageCommandsTarget();
    void itemLimitDecisions_data();
    void itemLimitDecisions();
    void storeEnclosuresQuestions();
    void skipDaysCodec_data();
    void skipDaysCodec();
    void skipDaysShownOnlyForExactNames();
    void skipHoursCodec_data();
    void skipHoursCodec();
    void weekdaySymbolsOfTheLocale();
};

// The rows pin the boundary between one and two characters, the shortest code that can be entered.
// Length is what separates them; the last row shows that a code need not be a known language.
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

// The match ignores case, surrounding spaces and the difference between underscore and hyphen, but
// it compares the whole code.
void TestFeedTabCore::languageLookup()
{
    const QList<QVariantMap> list{language(QStringLiteral("de"), QStringLiteral("German")),
                                  language(QStringLiteral("en-us"), QStringLiteral("English (United States)")),
                                  language(QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)"))};
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("de")), 0);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("EN-US")), 1);
    // "en_US" matches the entry "en-us" only if both the separator and the case are evened out
    // before comparing.
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("en_US")), 1);
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral(" pt-br ")), 2);
    // A bare language does not fall back to one of its regions: "en" must not select "en-us".
    QCOMPARE(indexOfLanguageCode(list, QStringLiteral("en")), -1);
    // An empty code selects no row; it must give -1 and not the first entry.
    QCOMPARE(indexOfLanguageCode(list, QString()), -1);
}

// The display locale is passed in as an argument, so the expected names do not depend on the
// locale of the machine that runs the test.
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
    // The region is translated along with the language, and the lower-case "en-us" of the list is
    // enough to find both.
    QCOMPARE(nameOf(german, QStringLiteral("en-us")), QStringLiteral("Englisch (Vereinigte Staaten)"));
    // A code ICU has no name for keeps the list's name.
    QCOMPARE(nameOf(german, QStringLiteral("qqq")), QStringLiteral("Kept As Listed"));
    // Sorted by the shown name.
    QStringList names;
    // Collects the names in the order returned, because the lookups by code above would pass in
    // whatever order the list came.
    for (const QVariantMap& entry : german) {
        names.append(entry.value(QStringLiteral("name")).toString());
    }
    // The input order is de, fr, en-us, qqq. After translation en-us moves from third to second
    // place, since "Englisch" sorts before "Französisch". The extra parentheses keep the commas of
    // the braced list from splitting the macro's arguments.
    QCOMPARE(names, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("Englisch (Vereinigte Staaten)"),
                                 QStringLiteral("Französisch"), QStringLiteral("Kept As Listed")}));
    // Starts again from the untranslated list, so this result owes nothing to the German one.
    const QList<QVariantMap> english = localizedLanguages(list, QStringLiteral("en_US"));
    QCOMPARE(nameOf(english, QStringLiteral("de")), QStringLiteral("German"));
}

namespace {

// The rest of the validation table: the image, categories, stylesheets and the podcast families.
void addFullTableRows()
{
    using C = FeedSectionCommand;
    // A default-constructed state stands for "no feed": the rows below expect its commands to be
    // disabled.
    const ChannelSectionState none;
    ChannelSectionState plain;
    plain.hasFeed = true;
    // Each call changes a fresh copy of plain, so a state differs from "has a feed and nothing
    // else" only in the fields its lambda sets. Plain must have hasFeed set before the first call,
    // as it is captured by reference and copied at call time.
    const auto with = [&plain](const std::function<void(ChannelSectionState&)>& change) {
        ChannelSectionState state = plain;
        change(state);
        return state;
    };
    // The order of the streamed values must match the columns declared in sectionCommands_data:
    // command, state, enabled, title. The command goes in as an int because its column is declared
    // as int.
    const auto add = [](const char* name, C command, const ChannelSectionState& state, bool enabled,
                        const QString& title) { QTest::newRow(name) << int(command) << state << enabled << title; };

    // The image: removing always can; adding waits for its sheets, and never without a feed.
    const ChannelSectionState image = with([](ChannelSectionState& s) { s.hasImage = true; });
    const ChannelSectionState canAdd = with([](ChannelSectionState& s) { s.canAddFeedImage = true; });
    // Sets canAddFeedImage without a feed, to show that the flag alone does not enable adding.
    ChannelSectionState noFeedCanAdd = none;
    noFeedCanAdd.canAddFeedImage = true;
    // An empty expected title is deliberate: the one-way Add and Show commands yield no title,
    // while the toggles name what they would do next.
    add("add image, sheets missing", C::AddFeedImage, plain, false, QString());
    add("add image", C::AddFeedImage, canAdd, true, QString());
    add("add image, no feed", C::AddFeedImage, noFeedCanAdd, false, QString());
    // Here canAddFeedImage is true as well, so the existing image is what disables the command: a
    // feed has one image at most.
    add("add image, has one", C::AddFeedImage,
        with([](ChannelSectionState& s) { s.hasImage = s.canAddFeedImage = true; }), false, QString());
    // A disabled toggle still carries its title, so the text is compared whether or not the
    // command can run.
    add("toggle image, none, sheets missing", C::ToggleFeedImage, plain, false, QStringLiteral("Add Feed Image…"));
    add("toggle image, none", C::ToggleFeedImage, canAdd, true, QStringLiteral("Add Feed Image…"));
    add("toggle image, has one", C::ToggleFeedImage, image, true, QStringLiteral("Remove Feed Image…"));
    add("toggle image, no feed", C::ToggleFeedImage, noFeedCanAdd, false, QStringLiteral("Add Feed Image…"));

    // The toggle's title has three stages, and these states walk through them: section hidden
    // gives "Show", shown with a count of 0 gives "Hide", shown with categoryCount 2 gives "Remove
    // All". Show is enabled in the first stage only.
    const ChannelSectionState categories = with([](ChannelSectionState& s) { s.showCategories = true; });
    ChannelSectionState categoriesFull = categories;
    categoriesFull.categoryCount = 2;
    add("show categories", C::ShowFeedCategories, plain, true, QString());
    add("show categories, shown", C::ShowFeedCategories, categories, false, QString());
    add("show categories, no feed", C::ShowFeedCategories, none, false, QString());
    add("toggle categories, hidden", C::ToggleFeedCategories, plain, true, QStringLiteral("Show Feed Categories"));
    add("toggle categories, empty", C::ToggleFeedCategories, categories, true, QStringLiteral("Hide Feed Categories"));
    add("toggle categories, full", C::ToggleFeedCategories, categoriesFull, true,
        QStringLiteral("Remove All Feed Categories…"));

    // Stylesheets go through the same three stages as the categories; a stylesheetCount of 1 is
    // already enough to turn "Hide" into "Remove".
    const ChannelSectionState sheets = with([](ChannelSectionState& s) { s.showStylesheets = true; });
    ChannelSectionState sheetsFull = sheets;
    sheetsFull.stylesheetCount = 1;
    add("show stylesheets", C::ShowStylesheets, plain, true, QString());
    add("show stylesheets, shown", C::ShowStylesheets, sheets, false, QString());
    add("toggle stylesheets, hidden", C::ToggleStylesheets, plain, true, QStringLiteral("Show XML Stylesheets"));
    add("toggle stylesheets, empty", C::ToggleStylesheets, sheets, true, QStringLiteral("Hide XML Stylesheets"));
    add("toggle stylesheets, full", C::ToggleStylesheets, sheetsFull, true, QStringLiteral("Remove XML Stylesheets…"));
    add("toggle stylesheets, no feed", C::ToggleStylesheets, none, false, QStringLiteral("Show XML Stylesheets"));

    // The podcast families follow their extensions where the table says so.
    const ChannelSectionState podcasts = with([](ChannelSectionState& s) { s.usesPodcastsExtension = true; });
    // The states build on one another: extension in use, then section shown, then values present.
    // Keeping the extension on throughout means that a changed title comes from the last flag set.
    ChannelSectionState legacy = podcasts;
    legacy.showPodcastsLegacy = true;
    ChannelSectionState legacyFull = legacy;
    legacyFull.podcastLegacyHasValues = true;
    add("show legacy, no extension", C::ShowPodcastLegacy, plain, false, QString());
    add("show legacy", C::ShowPodcastLegacy, podcasts, true, QString());
    add("show legacy, shown", C::ShowPodcastLegacy, legacy, false, QString());
    // Without the podcasts extension both the show command and the toggle are disabled, unlike the
    // funding toggle below, which stays enabled without its extension.
    add("toggle legacy, no extension", C::TogglePodcastLegacy, plain, false, QStringLiteral("Show Podcast Legacy"));
    add("toggle legacy, hidden", C::TogglePodcastLegacy, podcasts, true, QStringLiteral("Show Podcast Legacy"));
    add("toggle legacy, empty", C::TogglePodcastLegacy, legacy, true, QStringLiteral("Hide Podcast Legacy"));
    add("toggle legacy, values", C::TogglePodcastLegacy, legacyFull, true,
        QStringLiteral("Remove Podcast Legacy Info…"));

    const ChannelSectionState index = with([](ChannelSectionState& s) { s.usesPodcastIndexExtension = true; });
    ChannelSectionState funding = index;
    funding.showPodcastIndexFunding = true;
    // Funding is counted, where the legacy section has a single flag for its values; a count above
    // 0 is what brings the "Remove" title.
    ChannelSectionState fundingFull = funding;
    fundingFull.fundingCount = 3;
    add("show funding, no extension", C::ShowPodcastIndexFunding, plain, false, QString());
    add("show funding", C::ShowPodcastIndexFunding, index, true, QString());
    add("show funding, shown", C::ShowPodcastIndexFunding, funding, false, QString());
    // The index extension gates the show command but not the toggle: plain has a feed and no
    // extension, and the toggle is still expected to be enabled. Without a feed it is disabled
    // too.
    add("toggle funding, no extension", C::TogglePodcastIndexFunding, plain, true,
        QStringLiteral("Show Podcast Funding"));
    add("toggle funding, empty", C::TogglePodcastIndexFunding, funding, true, QStringLiteral("Hide Podcast Funding"));
    add("toggle funding, full", C::TogglePodcastIndexFunding, fundingFull, true,
        QStringLiteral("Remove Podcast Funding…"));
    add("toggle funding, no feed", C::TogglePodcastIndexFunding, none, false, QStringLiteral("Show Podcast Funding"));

    ChannelSectionState text = index;
    text.showPodcastIndexTextEntries = true;
    // The text entries' title reads their own entries, whatever the funding holds.
    ChannelSectionState textWithFunding = text;
    textWithFunding.fundingCount = 2;
    ChannelSectionState textFull = text;
    textFull.textEntryCount = 1;
    add("show text, no extension", C::ShowPodcastIndexTextEntries, plain, false, QString());
    add("show text", C::ShowPodcastIndexTextEntries, index, true, QString());
    add("toggle text, hidden", C::TogglePodcastIndexTextEntries, index, true,
        QStringLiteral("Show Podcast Text Entries"));
    // Here fundingCount is 2 and textEntryCount is 0, so the title must stay at "Hide"; mixing up
    // the two counts would give "Remove" instead.
    add("toggle text, funding only", C::TogglePodcastIndexTextEntries, textWithFunding, true,
        QStringLiteral("Hide Podcast Text Entries"));
    add("toggle text, full", C::TogglePodcastIndexTextEntries, textFull, true,
        QStringLiteral("Remove Podcast Text Entries…"));
}

} // namespace

// All columns have to be declared before the first row is added, including the rows that
// addFullTableRows puts into the same table at the end.
void TestFeedTabCore::sectionCommands_data()
{
    // Passing the command as an int spares the enum a meta-type declaration; sectionCommands casts
    // it back.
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
    // Holds a value while the section is not shown, to test which of the two decides the title.
    ChannelSectionState hiddenWithValues = plain;
    hiddenWithValues.webMaster = QStringLiteral("web@example.com");

    const auto add = [](const char* name, FeedSectionCommand command, const ChannelSectionState& state, bool enabled,
                        const QString& title) { QTest::newRow(name) << int(command) << state << enabled << title; };
    // Without a feed nothing may be created or shown.
    ChannelSectionState skipShown = plain;
    skipShown.showSkipHoursDays = true;
    // Days and hours are filled in separate states, because either one alone must count as
    // content.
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
    // A toggle without a feed keeps the title it would have with an empty one, and only its
    // enabled flag is off.
    add("toggle cloud, no feed", FeedSectionCommand::ToggleFeedCloud, none, false, QStringLiteral("Show Feed Cloud"));
    add("show info, no feed", FeedSectionCommand::ShowFeedAdditionalInfo, none, false, QString());
    add("toggle info, no feed", FeedSectionCommand::ToggleFeedAdditionalInfo, none, false,
        QStringLiteral("Show Additional Info"));
    add("add cloud", FeedSectionCommand::AddFeedCloud, plain, true, QString());
    add("add cloud, has one", FeedSectionCommand::AddFeedCloud, withCloud, false, QString());
    // The cloud has no separate shown flag: hasCloud alone decides, so the title goes straight
    // from "Show" to "Remove" with no "Hide" stage.
    add("toggle cloud, none", FeedSectionCommand::ToggleFeedCloud, plain, true, QStringLiteral("Show Feed Cloud"));
    add("toggle cloud, has one", FeedSectionCommand::ToggleFeedCloud, withCloud, true,
        QStringLiteral("Remove Feed Cloud…"));
    add("show info", FeedSectionCommand::ShowFeedAdditionalInfo, plain, true, QString());
    add("show info, shown", FeedSectionCommand::ShowFeedAdditionalInfo, infoShown, false, QString());
    add("toggle info, hidden", FeedSectionCommand::ToggleFeedAdditionalInfo, plain, true,
        QStringLiteral("Show Additional Info"));
    // The shown flag outranks the content. With webMaster set but the section hidden, the toggle
    // would reveal the section and delete nothing, so it must not read "Remove".
    add("toggle info, hidden with values", FeedSectionCommand::ToggleFeedAdditionalInfo, hiddenWithValues, true,
        QStringLiteral("Show Additional Info"));
    add("toggle info, shown empty", FeedSectionCommand::ToggleFeedAdditionalInfo, infoShown, true,
        QStringLiteral("Hide Additional Info"));
    add("toggle info, editor", FeedSectionCommand::ToggleFeedAdditionalInfo, infoWithEditor, true,
        QStringLiteral("Remove Additional Info…"));
    add("toggle info, ttl", FeedSectionCommand::ToggleFeedAdditionalInfo, infoWithTtl, true,
        QStringLiteral("Remove Additional Info…"));
    // These rows join the current table, so their names should differ from the ones above for a
    // failure to point to a single row.
    addFullTableRows();
}

void TestFeedTabCore::sectionCommands()
{
    QFETCH(int, command);
    QFETCH(ChannelSectionState, state);
    QFETCH(bool, enabled);
    QFETCH(QString, title);
    // The state is passed in whole and the answer comes back as a value, so the rows do not
    // influence one another.
    const FeedSectionCommandState validated = validateFeedSectionCommand(FeedSectionCommand(command), state);
    QCOMPARE(validated.enabled, enabled);
    QCOMPARE(validated.title, title);
}

// One state is built up step by step, and the order matters: each question is checked before and
// after the field that should trigger it.
void TestFeedTabCore::removeAsksOnlyWhenDataWouldGo()
{
    // The titles that begin with "Remove" are exactly the cases that ask.
    ChannelSectionState state;
    state.hasFeed = true;
    QVERIFY(!removeCloudAsks(state));
    state.hasCloud = true;
    QVERIFY(removeCloudAsks(state));
    state.showAdditionalInfo = true;
    // The section is shown but empty, so there is nothing to lose and nothing to ask. The cloud
    // set above is still there and must not count as additional info.
    QVERIFY(!removeAdditionalInfoAsks(state));
    // Each lambda fills a single field, which proves that any one of the three is enough to ask. A
    // ttl of -1 counts as a value too, so the test for content cannot be "greater than 0".
    for (const auto& fill : QList<std::function<void(ChannelSectionState&)>>{
             [](ChannelSectionState& s) { s.managingEditor = QStringLiteral("a"); },
             [](ChannelSectionState& s) { s.webMaster = QStringLiteral("b"); },
             [](ChannelSectionState& s) { s.ttl = -1; }}) {
        // A copy per lambda keeps the fields from piling up; otherwise the later ones would pass
        // because of the first.
        ChannelSectionState filled = state;
        fill(filled);
        QVERIFY(removeAdditionalInfoAsks(filled));
        // The title and the question come from separate functions, so their agreement has to be
        // checked explicitly.
        QVERIFY(validateFeedSectionCommand(FeedSectionCommand::ToggleFeedAdditionalInfo, filled)
                    .title.startsWith(QStringLiteral("Remove")));
    }
}

void TestFeedTabCore::removeTitlesMatchTheQuestions()
{
    // For every shown section, the toggle reads "Remove…" exactly when its removal asks first.
    using C = FeedSectionCommand;
    // One optional section: its toggle, the function that says whether removal asks, and two steps
    // that first show the section and then give it data. A new section with a toggle and a
    // question belongs in the list below, or this test does not cover it.
    struct Family {
        C toggle;
        std::function<bool(const ChannelSectionState&)> asks;
        std::function<void(ChannelSectionState&)> show;
        std::function<void(ChannelSectionState&)> fill;
    };
    // The show step is empty for the cloud and the image, because for them having the data is what
    // makes them shown. The legacy section turns on its extension along with its shown flag.
    const QList<Family> families{
        {C::ToggleFeedCategories, removeCategoriesAsks, [](auto& s) { s.showCategories = true; },
         [](auto& s) { s.categoryCount = 1; }},
        {C::ToggleStylesheets, removeStylesheetsAsks, [](auto& s) { s.showStylesheets = true; },
         [](auto& s) { s.stylesheetCount = 4; }},
        {C::ToggleSkipHoursDays, removeSkipHoursDaysAsks, [](auto& s) { s.showSkipHoursDays = true; },
         [](auto& s) { s.skipDays = QStringLiteral("Sunday"); }},
        {C::ToggleFeedAdditionalInfo, removeAdditionalInfoAsks, [](auto& s) { s.showAdditionalInfo = true; },
         [](auto& s) { s.ttl = 5; }},
        {C::TogglePodcastLegacy, removePodcastLegacyAsks,
         [](auto& s) { s.usesPodcastsExtension = s.showPodcastsLegacy = true; },
         [](auto& s) { s.podcastLegacyHasValues = true; }},
        {C::TogglePodcastIndexFunding, removePodcastIndexFundingAsks, [](auto& s) { s.showPodcastIndexFunding = true; },
         [](auto& s) { s.fundingCount = 1; }},
        {C::TogglePodcastIndexTextEntries, removePodcastIndexTextEntriesAsks,
         [](auto& s) { s.showPodcastIndexTextEntries = true; }, [](auto& s) { s.textEntryCount = 1; }},
        {C::ToggleFeedCloud, removeCloudAsks, [](auto&) {}, [](auto& s) { s.hasCloud = true; }},
        {C::ToggleFeedImage, removeFeedImageAsks, [](auto&) {}, [](auto& s) { s.hasImage = true; }},
    };
    for (const Family& family : families) {
        // Each section is tried empty and filled, from a new state each time, so nothing carries
        // over from one pass or section to the next.
        for (bool filled : {false, true}) {
            ChannelSectionState state;
            state.hasFeed = true;
            family.show(state);
            if (filled) {
                family.fill(state);
            }
            const QString title = validateFeedSectionCommand(family.toggle, state).title;
            // Ties the title to the question, but would also hold if neither ever reacted to data;
            // the next comparison rules that out by tying the question to whether the section was
            // filled.
            QCOMPARE(title.startsWith(QStringLiteral("Remove")), family.asks(state));
            QCOMPARE(family.asks(state), filled);
            // Demands that a filled section counts as shown. For an empty one the right-hand side
            // makes the expression true, so nothing is required of sectionShown there.
            QCOMPARE(sectionShown(family.toggle, state) || !filled, true);
        }
    }
}

// One state is changed in steps to cover the combinations of an RSS image and the podcasts
// extension.
void TestFeedTabCore::imageCommandsTarget()
{
    ChannelSectionState state;
    state.hasFeed = true;
    // With a feed but neither an image nor the extension, no pane takes the image commands.
    QCOMPARE(currentImageTarget(state), FeedImageTarget::None);
    state.usesPodcastsExtension = true;
    QCOMPARE(currentImageTarget(state), FeedImageTarget::PodcastOverviewPane);
    // An RSS image takes precedence over the podcast artwork.
    state.hasImage = true;
    QCOMPARE(currentImageTarget(state), FeedImageTarget::StandardImagePane);
    // Turning the extension off again shows that the image alone is enough for the standard pane.
    state.usesPodcastsExtension = false;
    QCOMPARE(currentImageTarget(state), FeedImageTarget::StandardImagePane);
}

// Two functions share this table, and fromCheckbox picks the one a row tests. The checkbox column
// matters only to checkbox rows, limitOn and typed only to field rows. The last two columns hold
// the expected action and the maximum expected with it.
void TestFeedTabCore::itemLimitDecisions_data()
{
    // From the checkbox (turned on or off) or the field (limitOn is the stored limit).
    QTest::addColumn<bool>("fromCheckbox");
    QTest::addColumn<bool>("checkbox");
    QTest::addColumn<bool>("limitOn");
    QTest::addColumn<qint64>("typed");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("published");
    QTest::addColumn<int>("action");
    QTest::addColumn<qint64>("written");
    using A = ItemLimitDecision::Action;
    // The checkbox (typed unused): 40 published of a maximum of 50 sets the limit; 60 asks for 50.
    QTest::newRow("on, 40 published") << true << true << false << qint64(0) << qint64(50) << qint64(40) << int(A::Apply)
                                      << qint64(50);
    QTest::newRow("on, 60 published") << true << true << false << qint64(0) << qint64(50) << qint64(60)
                                      << int(A::AskThenApply) << qint64(50);
    // The boundary: 50 published items fit a maximum of 50, so nothing would be dropped and no
    // question is due. Only a larger published count asks.
    QTest::newRow("on, exactly the maximum")
        << true << true << false << qint64(0) << qint64(50) << qint64(50) << int(A::Apply) << qint64(50);
    // A maximum of 0 is applied without a question although 60 items are published, so a plain
    // "published above maximum" comparison would fail this row.
    QTest::newRow("on, maximum 0") << true << true << false << qint64(0) << qint64(0) << qint64(60) << int(A::Apply)
                                   << qint64(0);
    // Turning the limit off keeps the number: the decision still carries 50 although the action is
    // to clear the limit.
    QTest::newRow("off") << true << false << true << qint64(0) << qint64(50) << qint64(60) << int(A::ClearLimit)
                         << qint64(50);
    // The field: with the limit on, a lower maximum asks; 0 and negative numbers change nothing;
    // with the limit off the number is stored without a question.
    QTest::newRow("field, below published")
        << false << false << true << qint64(30) << qint64(50) << qint64(40) << int(A::AskThenApply) << qint64(30);
    // Lowering the maximum from 50 to 45 needs no question while only 40 items are published. In
    // the row above, 30 is below those 40, so it asks.
    QTest::newRow("field, above published")
        << false << false << true << qint64(45) << qint64(50) << qint64(40) << int(A::Apply) << qint64(45);
    // When the input is refused, the decision carries the old maximum, here 50, and not the typed
    // number.
    QTest::newRow("field, zero") << false << false << true << qint64(0) << qint64(50) << qint64(60) << int(A::Nothing)
                                 << qint64(50);
    QTest::newRow("field, negative") << false << false << true << qint64(-3) << qint64(50) << qint64(60)
                                     << int(A::Nothing) << qint64(50);
    // 10 is far below the 60 published items, but with the limit off the number drops nothing, so
    // it is stored directly.
    QTest::newRow("field, limit off") << false << false << false << qint64(10) << qint64(50) << qint64(60)
                                      << int(A::Apply) << qint64(10);
    // A negative number is refused with the limit off as well, so this check cannot depend on
    // limitOn.
    QTest::newRow("field, limit off, negative")
        << false << false << false << qint64(-1) << qint64(50) << qint64(60) << int(A::Nothing) << qint64(50);
    // Typing the number already stored asks nothing, although 60 published items exceed 50.
    // Comparing with the published count alone would give AskThenApply.
    QTest::newRow("field, unchanged") << false << false << true << qint64(50) << qint64(50) << qint64(60)
                                      << int(A::Apply) << qint64(50);
}

void TestFeedTabCore::itemLimitDecisions()
{
    QFETCH(bool, fromCheckbox);
    QFETCH(bool, checkbox);
    QFETCH(bool, limitOn);
    QFETCH(qint64, typed);
    QFETCH(qint64, maximum);
    QFETCH(qint64, published);
    QFETCH(int, action);
    QFETCH(qint64, written);
    // The checkbox function gets the new checkbox state and the stored maximum; the field function
    // also needs the typed number and whether the limit is on.
    const ItemLimitDecision decision = fromCheckbox ? limitCheckboxChanged(checkbox, maximum, published)
                                                    : maximumChanged(limitOn, typed, maximum, published);
    QCOMPARE(int(decision.action), action);
    // Compared for every action, so the maximum has to be filled in for Nothing and ClearLimit
    // too.
    QCOMPARE(decision.maximum, written);
}

// Pins the exact wording of the questions, so a change to a text has to be made here as well.
void TestFeedTabCore::storeEnclosuresQuestions()
{
    QCOMPARE(itemLimitMessage(50),
             QStringLiteral("Are you sure you want to limit the feed to including the 50 most recent items?"));
    // The argument is the current setting and valueWritten is its opposite: false asks about
    // storing and writes true, true asks about removing and writes false.
    const StoreEnclosuresQuestion store = storeEnclosuresQuestion(false);
    QCOMPARE(store.message, QStringLiteral("Are you sure you want to store unpublished enclosures in Cloud Sync?"));
    QCOMPARE(store.button, QStringLiteral("Store"));
    QVERIFY(store.valueWritten);
    const StoreEnclosuresQuestion remove = storeEnclosuresQuestion(true);
    QCOMPARE(remove.message, QStringLiteral("Are you sure you want to remove unpublished enclosures from Cloud Sync?"));
    QCOMPARE(remove.informativeText, QStringLiteral("Any unpublished enclosures will be removed from Cloud Sync "
                                                    "immediately. Make sure you have a copy of the files."));
    QCOMPARE(remove.button, QStringLiteral("Remove"));
    QVERIFY(!remove.valueWritten);
}

// Day indexes run from 0 for Sunday to 6 for Saturday. The toggles are applied to the stored text,
// and shownOn lists the days that read as on in the result.
void TestFeedTabCore::skipDaysCodec_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Toggles>("toggles");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<int>>("shownOn");
    // Friday (5) is switched on before Monday (1), yet the text becomes "Monday,Friday": the days
    // are written by index, not in the order they were added.
    QTest::newRow("week order, not click order")
        << QString() << Toggles{{5, true}, {1, true}} << QStringLiteral("Monday,Friday") << QList<int>{1, 5};
    // Removing the only day leaves an empty string, with no separator behind.
    QTest::newRow("last day off") << QStringLiteral("Sunday") << Toggles{{0, false}} << QString() << QList<int>{};
    // Setting a day that is already on must not add its name a second time.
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
    // Each toggle works on the text the previous one returned, as a series of clicks would.
    for (const auto& [day, on] : toggles) {
        value = toggledSkipDays(value, day, on);
    }
    QCOMPARE(value, result);
    QList<int> after;
    // Reads the days back in ascending index order, so the shownOn lists in the table must be
    // ascending too.
    for (int day = 0; day < 7; ++day) {
        if (skipDayIsOn(value, day)) {
            after.append(day);
        }
    }
    QCOMPARE(after, shownOn);
}

// Reads the text without toggling first. "monday" fails on its case and " Friday" on its leading
// space; only "Saturday" is an exact name, so of the three only day 6 is on.
void TestFeedTabCore::skipDaysShownOnlyForExactNames()
{
    const QString read = QStringLiteral("monday, Friday,Saturday");
    QVERIFY(!skipDayIsOn(read, 1));
    QVERIFY(!skipDayIsOn(read, 5));
    QVERIFY(skipDayIsOn(read, 6));
    // An empty text means no day at all, and not day 0.
    QVERIFY(!skipDayIsOn(QString(), 0));
}

void TestFeedTabCore::skipHoursCodec_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Toggles>("toggles");
    QTest::addColumn<QString>("result");
    // Hour 23 is added before hour 0, and the result is still ascending. These two are also the
    // ends of the valid range.
    QTest::newRow("ascending") << QString() << Toggles{{23, true}, {0, true}} << QStringLiteral("0,23");
    QTest::newRow("last hour off") << QStringLiteral("7") << Toggles{{7, false}} << QString();
    // The order is numeric: sorted as text, "15" would come before "7".
    QTest::newRow("second row leaves the first")
        << QStringLiteral("0,7") << Toggles{{15, true}} << QStringLiteral("0,7,15");
    // Only "9" survives from the stored text: "07" is padded, " 8" has a space, 24 is past the
    // last hour and "x" is no number. Adding hour 1 then gives "1,9".
    QTest::newRow("padded and spaced pieces dropped")
        << QStringLiteral("07, 8,9,24,x") << Toggles{{1, true}} << QStringLiteral("1,9");
}

void TestFeedTabCore::skipHoursCodec()
{
    QFETCH(QString, stored);
    QFETCH(Toggles, toggles);
    QFETCH(QString, result);
    QString value = stored;
    // As with the days, every toggle starts from the result of the one before it.
    for (const auto& [hour, on] : toggles) {
        value = toggledSkipHours(value, hour, on);
    }
    QCOMPARE(value, result);
    // These three checks use fixed texts and so repeat with every row. Reading is as strict as
    // writing: the padded "07" does not switch on hour 7.
    QVERIFY(!skipHourIsOn(QStringLiteral("07"), 7));
    // An empty text must not be read as the number 0, which would show midnight as skipped.
    QVERIFY(!skipHourIsOn(QString(), 0));
    QVERIFY(skipHourIsOn(QStringLiteral("0,23"), 23));
}

// The first argument chooses between one-letter symbols and full names. The letters are not
// unique, as "D" stands for both Dienstag and Donnerstag, so a day has to be told apart by its
// position.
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
    // The stored names and the shown symbols must both begin with Sunday, because one index serves
    // for both.
    QCOMPARE(skipDayNames().first(), QStringLiteral("Sunday"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFeedTabCore)
#include "tst_feedtabcore.moc"
