// What the feed image pane decides, as tables without a display: its commands' states, the files
// its well takes, when a fetch's progress shows, and the add-image question's answer.
#include "feedsettingscore/FeedImagePaneRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace FeedImagePaneRules;

// Checks the decisions behind the feed image pane as plain functions, without a pane or a feed.
// Command states depend on three flags (an upload exists, it has a file, there is an address) and
// come back as enabled plus an optional mark. The file check runs against small files in a
// temporary folder, since it looks at the content as well as the name. The remaining rules map
// flags or a button's tag straight to an answer. No test depends on another.
Q_DECLARE_METATYPE(FeedImagePaneRules::ImageCommand)

class TestFeedImageRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validateImageCommand_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("hasUpload");
        QTest::addColumn<bool>("uploadHasFile");
        QTest::addColumn<bool>("hasURL");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("checked"); // -1 unchanged, 0 off, 1 on

        QTest::newRow("choose: nothing") << "chooseFeedImageUploadFile" << false << false << false << true << 0;
        QTest::newRow("choose: upload with file") << "chooseFeedImageUploadFile" << true << true << true << true << 1;
        // The mark needs a file, not just an upload: without one it stays off, although the upload
        // exists.
        QTest::newRow("choose: upload without file")
            << "chooseFeedImageUploadFile" << true << false << true << true << 0;
        QTest::newRow("open: address only") << "openFeedImageURL" << false << false << true << true << 1;
        // An upload with a file wins over the address: the open command loses the mark that it has
        // in the row above.
        QTest::newRow("open: upload and address") << "openFeedImageURL" << true << true << true << true << 0;
        QTest::newRow("open: nothing") << "openFeedImageURL" << false << false << false << true << 0;
        QTest::newRow("settings: no upload") << "showFeedImageUploadSettings" << false << false << true << false << -1;
        QTest::newRow("settings: upload") << "showFeedImageUploadSettings" << true << false << false << true << -1;
        // Copying depends on the address alone; the upload and its file make no difference.
        QTest::newRow("copy: no address") << "copyFeedImageURL" << true << true << false << false << -1;
        QTest::newRow("copy: address") << "copyFeedImageURL" << false << false << true << true << -1;
        // A command that is not one of the pane's own is left enabled and its mark untouched.
        QTest::newRow("other command") << "showFeedCategories" << false << false << false << true << -1;
    }

    void validateImageCommand()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, hasUpload);
        QFETCH(bool, uploadHasFile);
        QFETCH(bool, hasURL);
        QFETCH(bool, enabled);
        QFETCH(int, checked);
        // The identifier is first turned into a command; the braces then fill the flags by
        // position, so their order has to match the type's fields.
        const CommandValidation validation =
            FeedImagePaneRules::validateImageCommand(imageCommandNamed(identifier), {hasUpload, uploadHasFile, hasURL});
        QCOMPARE(validation.enabled, enabled);
        QCOMPARE(validation.checked.has_value(), checked >= 0);
        if (checked >= 0) {
            QCOMPARE(*validation.checked, checked == 1);
        }
    }

    void commandIdentifiersRoundTrip()
    {
        const QStringList identifiers = imageCommandIdentifiers();
        QCOMPARE(identifiers.size(), 4);
        for (const QString& identifier : identifiers) {
            // An identifier that is listed but not recognised would come back as Other; the
            // message names the one that failed.
            QVERIFY2(imageCommandNamed(identifier) != ImageCommand::Other, qPrintable(identifier));
        }
    }

    void acceptsImageFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        // The lengths are given because the literals contain zero bytes, at which a plain
        // conversion would stop. The PNG sample would shrink from 16 bytes to 8.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
        const QByteArray gif("GIF89a\x01\0\x01\0", 10);
        QTest::newRow("png") << "a.png" << png << true;
        QTest::newRow("jpeg") << "a.jpg" << jpeg << true;
        // The suffix is compared without regard to case.
        QTest::newRow("jpeg upper-case suffix") << "a.JPEG" << jpeg << true;
        QTest::newRow("gif") << "a.gif" << gif << true;
        // Without a suffix the content decides, so this passes while the plain text in "blob" does
        // not.
        QTest::newRow("png without suffix") << "picture" << png << true;
        QTest::newRow("text") << "notes.txt" << QByteArray("hello") << false;
        // A real picture type can still be refused: the well takes a fixed set, and WebP is not in
        // it.
        QTest::newRow("webp") << "a.webp" << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << false;
        QTest::newRow("plain bytes without suffix") << "blob" << QByteArray("just some text") << false;
    }

    void acceptsImageFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        // The folder and the file in it are removed when the row ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the check, so that the content is on the disk and not in a buffer.
        file.close();
        QCOMPARE(FeedImagePaneRules::acceptsImageFile(file.fileName()), accepted);
    }

    void refusesWhatIsNoReadableFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(!FeedImagePaneRules::acceptsImageFile(dir.filePath("missing.png")));
        // A folder whose name ends in .png: the suffix must not be enough, just as for the missing
        // file above.
        QVERIFY(QDir(dir.path()).mkdir("folder.png"));
        QVERIFY(!FeedImagePaneRules::acceptsImageFile(dir.filePath("folder.png")));
    }

    void showsFetchProgress_data()
    {
        QTest::addColumn<bool>("sameFeed");
        QTest::addColumn<bool>("fetchesImage");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("shown");
        // The one case that shows progress. Each of the other rows changes a single flag from this
        // one, so each condition is shown to be needed.
        QTest::newRow("fetching, no data") << true << true << false << true;
        QTest::newRow("data already cached") << true << true << true << false;
        QTest::newRow("another feed") << false << true << false << false;
        QTest::newRow("not fetching the feed image") << true << false << false << false;
    }

    void showsFetchProgress()
    {
        QFETCH(bool, sameFeed);
        QFETCH(bool, fetchesImage);
        QFETCH(bool, hasData);
        QFETCH(bool, shown);
        QCOMPARE(FeedImagePaneRules::showsFetchProgress(sameFeed, fetchesImage, hasData), shown);
    }

    void newImageSourceForTag()
    {
        QCOMPARE(FeedImagePaneRules::newImageSourceForTag(0), NewImageSource::OpenFromURL);
        QCOMPARE(FeedImagePaneRules::newImageSourceForTag(1), NewImageSource::UploadFile);
        // A tag without a meaning of its own falls back to uploading a file; 0 alone leads to the
        // address.
        QCOMPARE(FeedImagePaneRules::newImageSourceForTag(7), NewImageSource::UploadFile);
    }
};

QTEST_GUILESS_MAIN(TestFeedImageRules)
#include "tst_feedimagerules.moc"
