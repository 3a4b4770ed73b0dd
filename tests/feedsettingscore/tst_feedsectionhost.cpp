// What a tab of feed sections does when another feed is selected, without a display: the tab's
// state follows first, then every section; a section that follows only while shown lets go of the
// old feed while hidden and takes the selected one when it shows.
#include "feedsettingscore/FeedSectionHost.h"

#include <QStringList>
#include <QTest>

namespace {

// A section that records, in one log shared with the followers, each feed it was given.
class RecordingSection final : public FeedSectionHost::Section {
public:
    RecordingSection(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}

    NVLFeed* sectionFeed() const override { return m_feed; }
    void setSectionFeed(NVLFeed* feed) override
    {
        m_feed = feed;
        m_log.append(m_name);
    }
    bool isSectionHidden() const override { return hidden; }

    bool hidden = false;

private:
    QString m_name;
    QStringList& m_log;
    NVLFeed* m_feed = nullptr;
};

// Stand-ins for two feeds; the host never reads them.
NVLFeed* feedNumber(int number)
{
    return reinterpret_cast<NVLFeed*>(static_cast<quintptr>(0x1000 * number));
}

} // namespace

class TestFeedSectionHost final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Who gets the new feed, in which order, by whether the section follows only while shown and
    // whether it is hidden at the switch.
    void selectionReachesSections_data()
    {
        QTest::addColumn<bool>("whileShown");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("expectedFeed"); // 0 for none
        QTest::addColumn<QStringList>("log");
        QTest::newRow("always, shown") << false << false << 2 << QStringList{"state", "plain", "section"};
        QTest::newRow("always, hidden") << false << true << 2 << QStringList{"state", "plain", "section"};
        QTest::newRow("while shown, shown") << true << false << 2 << QStringList{"state", "plain", "section"};
        QTest::newRow("while shown, hidden") << true << true << 0 << QStringList{"state", "plain", "section"};
    }

    void selectionReachesSections()
    {
        QFETCH(bool, whileShown);
        QFETCH(bool, hidden);
        QFETCH(int, expectedFeed);
        QFETCH(QStringList, log);
        QStringList recorded;
        FeedSectionHost host;
        RecordingSection plain(QStringLiteral("plain"), recorded);
        RecordingSection section(QStringLiteral("section"), recorded);
        host.addSection(&plain);
        host.addSection(&section, whileShown ? FeedSectionHost::Follow::WhileShown : FeedSectionHost::Follow::Always);
        QCOMPARE(host.sections(), (QList<FeedSectionHost::Section*>{&plain, &section}));
        QList<NVLFeed*> followed;
        host.addFollower([&](NVLFeed* feed) {
            recorded.append(QStringLiteral("state"));
            followed.append(feed);
        });
        QVERIFY(host.setSelectedFeed(feedNumber(1)));
        QCOMPARE(section.sectionFeed(), feedNumber(1));
        recorded.clear();

        section.hidden = hidden;
        QVERIFY(host.setSelectedFeed(feedNumber(2)));
        QCOMPARE(host.selectedFeed(), feedNumber(2));
        QCOMPARE(followed, (QList<NVLFeed*>{feedNumber(1), feedNumber(2)}));
        QCOMPARE(plain.sectionFeed(), feedNumber(2));
        QCOMPARE(section.sectionFeed(), expectedFeed ? feedNumber(expectedFeed) : nullptr);
        QCOMPARE(recorded, log);

        // Showing it: a section that follows while shown takes the selected feed, once.
        recorded.clear();
        section.hidden = false;
        host.sectionDidShow(&section);
        host.sectionDidShow(&section);
        QCOMPARE(section.sectionFeed(), feedNumber(2));
        QCOMPARE(recorded, whileShown && hidden ? QStringList{"section"} : QStringList{});
    }

    // The feed selected already changes nothing; a section added later starts on the selected
    // feed; a section marked later follows while shown from then on.
    void sameFeedAndLaterSections()
    {
        QStringList recorded;
        FeedSectionHost host;
        QVERIFY(!host.setSelectedFeed(nullptr));
        QVERIFY(host.setSelectedFeed(feedNumber(1)));
        RecordingSection late(QStringLiteral("late"), recorded);
        host.addSection(&late);
        QCOMPARE(late.sectionFeed(), feedNumber(1));
        recorded.clear();
        QVERIFY(!host.setSelectedFeed(feedNumber(1)));
        QVERIFY(recorded.isEmpty());

        host.setFollowsWhileShown(&late);
        late.hidden = true;
        QVERIFY(host.setSelectedFeed(feedNumber(3)));
        QCOMPARE(late.sectionFeed(), nullptr);
        // No feed at all: every section lets go.
        late.hidden = false;
        host.sectionDidShow(&late);
        QCOMPARE(late.sectionFeed(), feedNumber(3));
        QVERIFY(host.setSelectedFeed(nullptr));
        QCOMPARE(late.sectionFeed(), nullptr);
    }
};

QTEST_MAIN(TestFeedSectionHost)
#include "tst_feedsectionhost.moc"
