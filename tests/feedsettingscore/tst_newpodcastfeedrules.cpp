// What the new podcast editor decides without a display: the missing-information alert's text
// follows the key-path order whatever else is missing, missing artwork is told apart.
#include "feedsettingscore/NewPodcastFeedRules.h"

#include <QTest>

namespace {

// Each field has its own text, so comparing the alert's text is enough to tell which missing field
// the rule chose.
const QString TitleMessage = QStringLiteral("Title is required.");
const QString LinkMessage = QStringLiteral("Link is required.");
const QString AuthorMessage = QStringLiteral("Author is required.");
const QString CategoryMessage = QStringLiteral("Category is required.");
const QString TypeMessage = QStringLiteral("Type is required.");
const QString DescriptionMessage = QStringLiteral("Description is required.");
const QString OwnerNameMessage = QStringLiteral("Owner name is required.");
const QString OwnerEmailMessage = QStringLiteral("Owner e-mail is required.");

// Builds the nested error map the rules take, with field keys and messages under a "channel" or
// "podcastAttributes" section. An empty section is left out instead of being inserted as an empty
// map, so a row with only podcast errors has no "channel" key at all.
QVariantMap errors(const QVariantMap& channel, const QVariantMap& podcast)
{
    QVariantMap all;
    if (!channel.isEmpty()) {
        all.insert(QStringLiteral("channel"), channel);
    }
    if (!podcast.isEmpty()) {
        all.insert(QStringLiteral("podcastAttributes"), podcast);
    }
    return all;
}

} // namespace

class NewPodcastFeedRulesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alertTextFollowsTheKeyPathOrder_data()
    {
        QTest::addColumn<QVariantMap>("feedErrors");
        QTest::addColumn<QString>("text");
        // A QVariantMap iterates in key order, here descriptionText, link, title, however the
        // entries are written. Expecting the title for this map shows that the rule follows its
        // own order and not the map's.
        const QVariantMap everyChannel{{QStringLiteral("title"), TitleMessage},
                                       {QStringLiteral("link"), LinkMessage},
                                       {QStringLiteral("descriptionText"), DescriptionMessage}};
        const QVariantMap everyPodcast{{QStringLiteral("author"), AuthorMessage},
                                       {QStringLiteral("categories"), CategoryMessage},
                                       {QStringLiteral("podcastType"), TypeMessage},
                                       {QStringLiteral("ownerName"), OwnerNameMessage},
                                       {QStringLiteral("ownerEmail"), OwnerEmailMessage}};
        QTest::newRow("all missing: the title") << errors(everyChannel, everyPodcast) << TitleMessage;
        QTest::newRow("link before author")
            << errors({{QStringLiteral("link"), LinkMessage}}, everyPodcast) << LinkMessage;
        // The description is a channel field, yet the author wins: the rule does not go through
        // one section before it looks at the other.
        QTest::newRow("author before the description")
            << errors({{QStringLiteral("descriptionText"), DescriptionMessage}}, everyPodcast) << AuthorMessage;
        QTest::newRow("type before the description")
            << errors({{QStringLiteral("descriptionText"), DescriptionMessage}},
                      {{QStringLiteral("podcastType"), TypeMessage}, {QStringLiteral("ownerName"), OwnerNameMessage}})
            << TypeMessage;
        // The description stands between the podcast type in the row above and the owner fields
        // here, so the order passes from the podcast section to the channel and back.
        QTest::newRow("description before the owner")
            << errors(
                   {{QStringLiteral("descriptionText"), DescriptionMessage}},
                   {{QStringLiteral("ownerEmail"), OwnerEmailMessage}, {QStringLiteral("ownerName"), OwnerNameMessage}})
            << DescriptionMessage;
        // By key, ownerEmail sorts before ownerName, so taking the first entry of the map would
        // give the e-mail text and fail this row.
        QTest::newRow("owner name before e-mail") << errors({}, {{QStringLiteral("ownerEmail"), OwnerEmailMessage},
                                                                 {QStringLiteral("ownerName"), OwnerNameMessage}})
                                                  << OwnerNameMessage;
        QTest::newRow("only the e-mail") << errors({}, {{QStringLiteral("ownerEmail"), OwnerEmailMessage}})
                                         << OwnerEmailMessage;
        // Errors outside the table (an item's, the language's) give the general request.
        QTest::newRow("none of the table")
            << errors({{QStringLiteral("language"), QStringLiteral("Unknown language.")}}, {})
            << QStringLiteral("Enter all the required information and try again.");
    }

    void alertTextFollowsTheKeyPathOrder()
    {
        QFETCH(QVariantMap, feedErrors);
        QFETCH(QString, text);
        QCOMPARE(NewPodcastFeedRules::missingInformationText(feedErrors), text);
    }

    // The title is missing as well in the first check, so artwork has to be found among other
    // errors and not only when it is the sole one. The second check keeps the title error and
    // drops imageURL, which must turn the answer to false.
    void artworkIsToldApart()
    {
        QVERIFY(NewPodcastFeedRules::isArtworkMissing(
            errors({{QStringLiteral("title"), TitleMessage}},
                   {{QStringLiteral("imageURL"), QStringLiteral("Artwork is required.")}})));
        QVERIFY(!NewPodcastFeedRules::isArtworkMissing(errors({{QStringLiteral("title"), TitleMessage}}, {})));
        QVERIFY(!NewPodcastFeedRules::isArtworkMissing({}));
    }
};

// The guiless main creates a QCoreApplication, which needs no display. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(NewPodcastFeedRulesTest)
#include "tst_newpodcastfeedrules.moc"
