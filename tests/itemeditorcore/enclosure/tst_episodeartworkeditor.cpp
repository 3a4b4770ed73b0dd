#include "EnclosureItemFixture.h"

#include "itemeditorcore/EpisodeArtworkEditor.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The episode artwork's editor over an item in a window's child context: a picture that keeps the
// artwork rules is one "Set Episode Artwork" step whose undo takes the upload off again (and says
// so); a refused one leaves no step until a fix-up took it; the feed's picture is used by taking
// the upload off; new upload settings give the episode's image the upload's address; an item
// without podcast attributes is left alone.
class TestEpisodeArtworkEditor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup() { m_fixture.reset(); }
    void takeFile_data();
    void takeFile();
    void refusalStepComesWithTheFixUp();
    void uploadSettingsGiveTheImageItsAddress();
    void feedImageAndItemsWithoutPodcastAttributes();

private:
    QString path(const QString& name) const { return QDir(m_images.path()).filePath(name); }

    EnclosureItemFixture m_fixture;
    QTemporaryDir m_images;
};

void TestEpisodeArtworkEditor::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY(m_images.isValid());
    // Square, 1400 pixels, RGB, 72 dpi: the rules kept.
    QImage artwork(1400, 1400, QImage::Format_RGB32);
    artwork.fill(QColor(40, 90, 160));
    artwork.setDotsPerMeterX(2835);
    artwork.setDotsPerMeterY(2835);
    QVERIFY(artwork.save(path(QStringLiteral("artwork.png"))));
    QVERIFY(artwork.scaled(200, 200).save(path(QStringLiteral("small.png"))));
    QVERIFY(artwork.scaled(1400, 1000).save(path(QStringLiteral("oblong.png"))));
    QFile text(path(QStringLiteral("notes.png")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
}

void TestEpisodeArtworkEditor::takeFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");
    QTest::newRow("keeps the rules") << QStringLiteral("artwork.png") << true;
    QTest::newRow("too small") << QStringLiteral("small.png") << false;
    QTest::newRow("not square") << QStringLiteral("oblong.png") << false;
    QTest::newRow("no picture") << QStringLiteral("notes.png") << false;
}

void TestEpisodeArtworkEditor::takeFile()
{
    QFETCH(QString, file);
    QFETCH(bool, taken);
    QVERIFY(m_fixture.makeFeed(true));
    NVLPodcastItemAttributes* podcast = m_fixture.item->podcastAttributes();
    QVERIFY(podcast);
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();
    EpisodeArtworkEditor editor(m_fixture.item);
    QSignalSpy undone(&editor, &EpisodeArtworkEditor::artworkUndone);

    const auto result = editor.takeImageFile(QUrl::fromLocalFile(path(file)));
    QVERIFY(result);
    QCOMPARE(bool(*result), taken);
    if (!taken) {
        QVERIFY(!podcast->imageUpload());
        QVERIFY(!m_fixture.undo->canUndo());
        return;
    }
    QCOMPARE(podcast->imageUpload()->localFileURL(), QUrl::fromLocalFile(path(file)));
    QCOMPARE(m_fixture.undo->undoActionName(), u"Set Episode Artwork"_qs);
    m_fixture.undo->undo();
    QVERIFY(!podcast->imageUpload());
    QCOMPARE(undone.size(), 1);
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QVERIFY(podcast->imageUpload());
}

void TestEpisodeArtworkEditor::refusalStepComesWithTheFixUp()
{
    QVERIFY(m_fixture.makeFeed(true));
    NVLPodcastItemAttributes* podcast = m_fixture.item->podcastAttributes();
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();
    EpisodeArtworkEditor editor(m_fixture.item);
    QVERIFY(!*editor.takeImageFile(QUrl::fromLocalFile(path(QStringLiteral("small.png")))));
    QVERIFY(!m_fixture.undo->canUndo());
    // The fix-up took a mended picture (without a step of the model's own): the step is the editor's.
    m_fixture.undo->disableUndoRegistration();
    QVERIFY(podcast->updateImageFromFileURL(QUrl::fromLocalFile(path(QStringLiteral("artwork.png")))));
    m_fixture.undo->enableUndoRegistration();
    editor.artworkFixedUp();
    QCOMPARE(m_fixture.undo->undoActionName(), u"Set Episode Artwork"_qs);
    m_fixture.undo->undo();
    QVERIFY(!podcast->imageUpload());
}

void TestEpisodeArtworkEditor::uploadSettingsGiveTheImageItsAddress()
{
    QVERIFY(m_fixture.makeFeed(
        true, [](NVLFeed* feed) { feed->channel()->setLink(QUrl(QStringLiteral("https://tides.example/"))); }));
    NVLPodcastItemAttributes* podcast = m_fixture.item->podcastAttributes();
    EpisodeArtworkEditor editor(m_fixture.item);
    QVERIFY(*editor.takeImageFile(QUrl::fromLocalFile(path(QStringLiteral("artwork.png")))));
    NVLPodcastItemImageUpload* upload = podcast->imageUpload();
    const QUrl before = podcast->storedImageURL();
    // What the sheet kept in the item's context: the file goes into a folder of its own.
    m_fixture.undo->disableUndoRegistration();
    upload->setServerPath(QStringLiteral("episodes"));
    m_fixture.undo->enableUndoRegistration();
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();
    const QUrl moved = upload->serverFileURL();
    QCOMPARE(moved, QUrl(QStringLiteral("https://tides.example/episodes/artwork.png")));
    QVERIFY(before != moved);

    editor.uploadSettingsSaved();
    QCOMPARE(podcast->storedImageURL(), moved);
    // The address goes back on its own; the upload keeps the sheet's settings.
    m_fixture.undo->undo();
    QCOMPARE(podcast->storedImageURL(), before);
    QCOMPARE(upload->serverPath(), QStringLiteral("episodes"));
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QCOMPARE(podcast->storedImageURL(), moved);

    // Without an upload there is no address to take.
    editor.useFeedImage();
    const QUrl withoutUpload = podcast->storedImageURL();
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();
    editor.uploadSettingsSaved();
    QCOMPARE(podcast->storedImageURL(), withoutUpload);
    QVERIFY(!m_fixture.undo->canUndo());
}

void TestEpisodeArtworkEditor::feedImageAndItemsWithoutPodcastAttributes()
{
    QVERIFY(m_fixture.makeFeed(true));
    NVLPodcastItemAttributes* podcast = m_fixture.item->podcastAttributes();
    {
        EpisodeArtworkEditor editor(m_fixture.item);
        QVERIFY(*editor.takeImageFile(QUrl::fromLocalFile(path(QStringLiteral("artwork.png")))));
        m_fixture.child->processPendingChanges();
        m_fixture.undo->removeAllActions();
        editor.useFeedImage();
        QVERIFY(!podcast->imageUpload());
        m_fixture.undo->undo();
        QVERIFY(podcast->imageUpload());
        // The editor's steps go with it: an undo after it is gone reaches nothing of it.
        QVERIFY(*editor.takeImageFile(QUrl::fromLocalFile(path(QStringLiteral("artwork.png")))));
        QVERIFY(m_fixture.undo->canUndo());
    }
    QVERIFY(!m_fixture.undo->canUndo() || m_fixture.undo->undoActionName() != u"Set Episode Artwork"_qs);

    QVERIFY(m_fixture.makeFeed(false));
    QVERIFY(!m_fixture.item->podcastAttributes());
    EpisodeArtworkEditor editor(m_fixture.item);
    QVERIFY(!editor.takeImageFile(QUrl::fromLocalFile(path(QStringLiteral("artwork.png")))));
    QVERIFY(!editor.takeImageFromURL(QUrl(u"https://example.invalid/a.png"_qs), QByteArray()));
    editor.useFeedImage();
    editor.uploadSettingsSaved();
    QVERIFY(!m_fixture.undo->canUndo());
}

QTEST_MAIN(TestEpisodeArtworkEditor)
#include "tst_episodeartworkeditor.moc"
