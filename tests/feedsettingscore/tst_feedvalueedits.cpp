// The panes' plain value edits, without a display: where a key path leads, one undo step per edit
// named for the person, and no step for a text that is already there.
#include "../model/LibraryTestFixture.h"

#include "feedsettingscore/FeedValueEdits.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "platform/foundation/UndoManager.h"

#include <QTest>

class TestFeedValueEdits final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    NVLFeed* m_feed = nullptr;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        m_undoManager->removeAllActions();
    }
    void cleanup()
    {
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    void valueAtKeyPath_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("channel key") << "channel.title" << QVariant(QStringLiteral("Harbour Talk")) << true;
        QTest::newRow("two steps down") << "channel.viewSettings.hideImageWarningForPodcasts" << QVariant(true) << true;
        QTest::newRow("no object there") << "channel.image.title" << QVariant(QStringLiteral("Logo")) << false;
    }

    void valueAtKeyPath()
    {
        QFETCH(QString, keyPath);
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        QVERIFY(!FeedValueEdits::setValueAtKeyPath(nullptr, keyPath, value, QStringLiteral("Change")));
        QCOMPARE(FeedValueEdits::setValueAtKeyPath(m_feed, keyPath, value, QStringLiteral("Change Title")), written);
        QCOMPARE(m_undoManager->canUndo(), written);
        if (!written) {
            return;
        }
        QCOMPARE(m_feed->value(keyPath), value);
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Title"));
        m_undoManager->undo();
        QVERIFY(m_feed->value(keyPath) != value);
    }

    // A text written once is one step; the same text again is none.
    void textOnlyWhenChanged()
    {
        NVLFeedChannelAttributes* channel = m_feed->channel();
        QVERIFY(FeedValueEdits::setText(channel, QStringLiteral("descriptionText"), QStringLiteral("Tides and boats"),
                                        QStringLiteral("Change Description")));
        QCOMPARE(channel->value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Tides and boats"));
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Description"));
        m_undoManager->removeAllActions();
        QVERIFY(!FeedValueEdits::setText(channel, QStringLiteral("descriptionText"), QStringLiteral("Tides and boats"),
                                         QStringLiteral("Change Description")));
        QVERIFY(!m_undoManager->canUndo());
        QVERIFY(!FeedValueEdits::setText(nullptr, QStringLiteral("descriptionText"), QString(), QString()));
    }
};

QTEST_MAIN(TestFeedValueEdits)
#include "tst_feedvalueedits.moc"
