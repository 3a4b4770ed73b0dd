// Transcripts: the podcast:transcript element both ways, the type rules of validation, local
// transcript files taken over into uploads, and the captions flag with its undo.

#include "PodcastIndexTestSupport.h"

#include "model/extensions/NVLPodcastTranscript.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"

#include "platform/foundation/UndoManager.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace PodcastIndexTestSupport;

namespace {

// The tests set this key in the process-wide defaults, so cleanup() removes it again.
const QString StrictKey = QStringLiteral("NVLPodcastsUseStrictValidation");

// Writes the transcript into a throwaway item element and returns the child's name followed by its
// attributes as name=value in written order, for example podcast:transcript, type=text/plain,
// rel=transcript. Comparing the list therefore checks order and absence as well as values.
// value(0) gives an empty element when nothing was written, so the comparison fails without an
// index out of range.
QStringList writtenTranscript(NVLPodcastTranscript* transcript)
{
    nvl::XMLElement item = nvl::XMLElement::create(QStringLiteral("item"));
    transcript->writeToElement(item);
    const nvl::XMLElement written = item.elements().value(0);
    return QStringList{written.name()} + attributeList(written);
}

} // namespace

// Most tests build a transcript in a fresh context, change it through one entry point (an XML
// element, a local file, a setter) and then look at both its properties and the element it writes.
// Validation and the pickable types also depend on user defaults, which outlive a test function
// and so have to be put back.
class TestPodcastTranscripts : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;

    // Without an item the transcript stands alone, which is enough for reading, writing and the
    // captions flag. Tests with local files pass an item, since the upload's server address comes
    // from the item's feed.
    NVLPodcastTranscript* newTranscript(NVLFeedItem* item = nullptr)
    {
        auto* transcript = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        if (item != nullptr) {
            item->addPodcastTranscriptsObject(transcript);
        }
        return transcript;
    }

    // Null means that the element was refused. Tests that need a transcript with earlier values
    // call readFromXMLElement themselves.
    NVLPodcastTranscript* readTranscript(const QString& snippet)
    {
        NVLPodcastTranscript* transcript = newTranscript();
        if (!transcript->readFromXMLElement(snippetElement(snippet))) {
            return nullptr;
        }
        return transcript;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    }

    void init()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_context = LibraryTestFixture::newMainContext(*store);
    }

    void cleanup()
    {
        m_context.reset();
        // Runs after a failed test too, so strict validation cannot leak from one test function or
        // data row into the next.
        nvl::UserDefaults::standardUserDefaults().remove(StrictKey);
    }

    void captionsReadFromTheElement()
    {
        NVLPodcastTranscript* transcript =
            readTranscript(QStringLiteral("<podcast:transcript url='https://cdn.example.org/ep2.vtt' type='text/vtt' "
                                          "language='en' rel='captions'/>"));
        QVERIFY(transcript != nullptr);
        QCOMPARE(transcript->url(), QUrl(QStringLiteral("https://cdn.example.org/ep2.vtt")));
        QCOMPARE(transcript->language(), QStringLiteral("en"));
        QVERIFY(transcript->isCaption());
        QVERIFY(transcript->isValidForApplePodcasts());
        // The same values are asked for by key, which is how observers name them, and must agree
        // with the accessors.
        QCOMPARE(transcript->value(QStringLiteral("caption")).toBool(), true);
        QCOMPARE(transcript->value(QStringLiteral("validForApplePodcasts")).toBool(), true);
        QCOMPARE(writtenTranscript(transcript),
                 (QStringList{QStringLiteral("podcast:transcript"),
                              QStringLiteral("url=https://cdn.example.org/ep2.vtt"), QStringLiteral("type=text/vtt"),
                              QStringLiteral("language=en"), QStringLiteral("rel=captions")}));
    }

    void missingAttributesReadAsNone()
    {
        // The transcript starts with an address and a type, so that what the element leaves alone
        // can be told from what it clears.
        NVLPodcastTranscript* transcript = newTranscript();
        transcript->setUrl(QUrl(QStringLiteral("https://cdn.example.org/kept.srt")));
        transcript->setType(QStringLiteral("application/srt"));
        QVERIFY(transcript->readFromXMLElement(snippetElement(QStringLiteral("<podcast:transcript language='de'/>"))));
        // Without a url attribute the address stays; the other attributes follow the element.
        QCOMPARE(transcript->url(), QUrl(QStringLiteral("https://cdn.example.org/kept.srt")));
        // isNull() and not isEmpty(): a missing attribute has to read as no value, which
        // validation treats differently from an empty type.
        QVERIFY(transcript->type().isNull());
        QVERIFY(transcript->rel().isNull());
        // A local file named by a downloaded feed is no transcript address.
        QVERIFY(transcript->readFromXMLElement(
            snippetElement(QStringLiteral("<podcast:transcript url='file:///etc/passwd'/>"))));
        // The address kept so far is cleared here. A url attribute that is present but refused
        // does not count as a missing one.
        QVERIFY(transcript->url().isEmpty());
    }

    void writtenWithOnlyTheAttributesItHas()
    {
        NVLPodcastTranscript* bare = newTranscript();
        QCOMPARE(writtenTranscript(bare), QStringList{QStringLiteral("podcast:transcript")});
        NVLPodcastTranscript* partial = newTranscript();
        partial->setType(QStringLiteral("text/plain"));
        // An empty language is set but must not be written, so the expected list goes from type
        // straight to rel.
        partial->setLanguage(QStringLiteral(""));
        partial->setRel(QStringLiteral("transcript"));
        QCOMPARE(writtenTranscript(partial),
                 (QStringList{QStringLiteral("podcast:transcript"), QStringLiteral("type=text/plain"),
                              QStringLiteral("rel=transcript")}));
        // Both are valid although one has no type, because neither has an address.
        QVERIFY(bare->validate());
        QVERIFY(partial->validate());
    }

    void typesValidate_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("message");
        // A null message stands for a valid type. typesValidate derives the expected result of
        // validate() from it.
        const QString none;
        const QString unsupported = QStringLiteral("The type is not supported by Apple Podcasts.");
        const QString invalid = QStringLiteral("The type is invalid.");
        QTest::newRow("vtt") << "text/vtt" << false << none;
        QTest::newRow("vtt, strict") << "text/vtt" << true << none;
        QTest::newRow("subrip, strict") << "application/x-subrip" << true << none;
        QTest::newRow("srt, strict") << "application/srt" << true << none;
        QTest::newRow("json") << "application/json" << false << none;
        // Strict validation narrows the list: JSON passes in the row above and is refused here.
        QTest::newRow("json, strict") << "application/json" << true << unsupported;
        QTest::newRow("html") << "text/html" << false << none;
        QTest::newRow("markdown") << "text/markdown" << false << invalid;
        // The same unknown type gets a different message under strict validation, which reports
        // what Apple Podcasts does not support and not that the type is invalid.
        QTest::newRow("markdown, strict") << "text/markdown" << true << unsupported;
        QTest::newRow("case matters") << "Text/VTT" << false << invalid;
        // An empty string is a type that is wrong, while the null string of the "missing" rows is
        // no type at all. The two give different messages.
        QTest::newRow("empty") << "" << false << invalid;
        QTest::newRow("empty, strict") << "" << true << unsupported;
        QTest::newRow("missing") << QString() << false << QStringLiteral("Type must be specified.");
        QTest::newRow("missing, strict") << QString() << true << QStringLiteral("Type must be specified.");
    }

    void typesValidate()
    {
        QFETCH(QString, type);
        QFETCH(bool, strict);
        QFETCH(QString, message);
        // Set in every row, false included, before the transcript is validated.
        nvl::UserDefaults::standardUserDefaults().setValue(StrictKey, strict);
        NVLPodcastTranscript* transcript = newTranscript(newItemOfPodcastFeed(*m_context));
        // The type is checked only for a transcript with an address, so without this line the rows
        // that expect a message would pass validation.
        transcript->setUrl(QUrl(QStringLiteral("https://cdn.example.org/ep2.txt")));
        transcript->setType(type);
        // For "json, strict" the message is not null, so validate() must return false and the
        // error under "type" must be that message. For "vtt" it must return true, and the missing
        // error compares equal to the null message.
        QCOMPARE(transcript->validate(), message.isNull());
        QCOMPARE(transcript->errors().value(QStringLiteral("type")).toString(), message);
        // Without an address there is nothing to check the type for.
        transcript->setUrl(QUrl());
        QVERIFY(transcript->validate());
    }

    void localFilesBecomeUploads_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("type");
        QTest::newRow("vtt") << "ep2.vtt" << QByteArray("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n") << "text/vtt";
        // The extension gives application/x-subrip, although application/srt is accepted by
        // validation as well.
        QTest::newRow("srt") << "ep2.srt" << QByteArray("1\n00:00:00,000 --> 00:00:01,000\nHello\n")
                             << "application/x-subrip";
        // Capital letters miss the extension table; the file's content type answers.
        QTest::newRow("VTT") << "EP2.VTT" << QByteArray("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n") << "text/vtt";
        QTest::newRow("text") << "ep2.txt" << QByteArray("Hello, estuary.\n") << "text/plain";
        QTest::newRow("json") << "ep2.json" << QByteArray("{\"segments\": []}\n") << "application/json";
        // Nothing tells the type: the earlier one stays.
        QTest::newRow("unknown") << "ep2.zzqq" << QByteArray("\x01\x02\x03\x04", 4) << "text/html";
    }

    void localFilesBecomeUploads()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contents);
        QFETCH(QString, type);
        const QString path = m_fixture.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        NVLPodcastTranscript* transcript = newTranscript(newItemOfPodcastFeed(*m_context));
        // Type and address start with values unlike those expected from a recognised file, so
        // taking the file over has to replace them. The "unknown" row relies on this very type.
        transcript->setType(QStringLiteral("text/html"));
        transcript->setUrl(QUrl(QStringLiteral("https://old.example.org/transcript.html")));
        QVERIFY(transcript->updateTranscriptFromFileURL(QUrl::fromLocalFile(path)));
        QCOMPARE(transcript->type(), type);
        NVLPodcastTranscriptUpload* upload = transcript->upload();
        QVERIFY(upload != nullptr);
        // A new upload waits from the start. This flag is what later decides between the server
        // address and url().
        QVERIFY(upload->uploadNextTime());
        QCOMPARE(upload->localFileURL(), QUrl::fromLocalFile(path));
        QVERIFY(!upload->serverFileURL().isEmpty());
        QCOMPARE(transcript->url(), upload->serverFileURL());

        // While the upload waits, the feed names the server address, whatever url says now.
        transcript->setUrl(QUrl(QStringLiteral("https://elsewhere.example.org/t.vtt")));
        QCOMPARE(transcript->urlToPublish(), upload->serverFileURL());
        // Index 0 is the element's name, so index 1 is the first attribute, the url.
        QCOMPARE(writtenTranscript(transcript).value(1),
                 QStringLiteral("url=") + upload->serverFileURL().toString(QUrl::FullyEncoded));
        // Once the upload no longer waits, url() counts again, even though the upload object is
        // still there.
        upload->setUploadNextTime(false);
        QCOMPARE(transcript->urlToPublish(), QUrl(QStringLiteral("https://elsewhere.example.org/t.vtt")));

        // Only local files become uploads.
        QVERIFY(!transcript->updateTranscriptFromFileURL(QUrl(QStringLiteral("https://example.org/t.vtt"))));
        QCOMPARE(transcript->upload(), upload);
        // Another file replaces the upload; the first one goes, the user's file stays.
        QVERIFY(transcript->updateTranscriptFromFileURL(QUrl::fromLocalFile(path)));
        // Even the same path makes a new upload object, so pointers to the earlier one must not be
        // kept. The test itself does not use it after the save.
        QVERIFY(transcript->upload() != upload);
        QVERIFY(upload->isDeleted());
        QVERIFY(m_context->save());
        // Looked for after the save, so that a file removed while the deletion is being saved
        // would be noticed too.
        QVERIFY(QFile::exists(path));
    }

    void derivedValuesNotifyTheirObservers()
    {
        NVLPodcastTranscript* transcript = newTranscript(newItemOfPodcastFeed(*m_context));
        // The counters are declared before the observations, so they outlive the lambdas that
        // refer to them. The tests ask for more than zero and not for an exact number, because one
        // change may notify more than once.
        int validChanges = 0;
        int captionChanges = 0;
        int publishedURLChanges = 0;
        auto valid = m_context->observe(transcript, QStringLiteral("validForApplePodcasts"),
                                        [&validChanges] { ++validChanges; });
        auto caption =
            m_context->observe(transcript, QStringLiteral("caption"), [&captionChanges] { ++captionChanges; });
        auto published = m_context->observe(transcript, QStringLiteral("urlToPublish"),
                                            [&publishedURLChanges] { ++publishedURLChanges; });
        // Only the type is set here, yet observers of validForApplePodcasts must hear of it, since
        // that value is derived from the type.
        transcript->setType(QStringLiteral("text/vtt"));
        QVERIFY(validChanges > 0);
        transcript->setCaption(true);
        QVERIFY(captionChanges > 0);

        const QString path = m_fixture.filePath(QStringLiteral("observed.vtt"));
        QFile file(path);
        // An empty file is enough, as only the upload's address matters here.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(transcript->updateTranscriptFromFileURL(QUrl::fromLocalFile(path)));
        // Taking the file over may already have notified, so the count starts again and what
        // follows can come only from the changed link.
        publishedURLChanges = 0;
        // Moving the feed's site moves the pending upload's address, and so the published one.
        transcript->item()->feed()->channel()->setLink(QUrl(QStringLiteral("https://moved.example.org/")));
        QVERIFY(publishedURLChanges > 0);
        QVERIFY(transcript->urlToPublish().toString().startsWith(QStringLiteral("https://moved.example.org/")));
    }

    void captionFlagUndoes()
    {
        nvl::UndoManager undoManager;
        NVLPodcastTranscript* transcript = newTranscript();
        transcript->setRel(QStringLiteral("transcript"));
        // The transcript is not a caption, so switching the flag off changes nothing: no undo step
        // is registered and the relation "transcript" is not cleared.
        transcript->setCaption(false, &undoManager);
        QVERIFY(!undoManager.canUndo());
        QCOMPARE(transcript->rel(), QStringLiteral("transcript"));

        transcript->setCaption(true, &undoManager);
        QVERIFY(transcript->isCaption());
        QVERIFY(undoManager.canUndo());
        undoManager.undo();
        // The relation comes back as it was, not merely as "not captions".
        QCOMPARE(transcript->rel(), QStringLiteral("transcript"));
        // Redo has to set the flag again, so undoing must itself register the opposite step.
        undoManager.redo();
        QVERIFY(transcript->isCaption());

        transcript->setCaption(false);
        // Switching off a real caption leaves no relation at all. Only undo brings back the
        // earlier "transcript".
        QVERIFY(transcript->rel().isNull());
    }

    void pickableTypesFollowStrictValidation()
    {
        NVLPodcastTranscript* transcript = newTranscript();
        const QStringList relaxed = NVLPodcastTranscript::allowedContentTypes(transcript);
        // The order matters as well: the two types that strict validation allows come first in the
        // relaxed list.
        QCOMPARE(relaxed.mid(0, 2), (QStringList{QStringLiteral("text/vtt"), QStringLiteral("application/x-subrip")}));
        QVERIFY(relaxed.contains(QStringLiteral("text/plain")));
        QVERIFY(relaxed.contains(QStringLiteral("application/json")));
        nvl::UserDefaults::standardUserDefaults().setValue(StrictKey, true);
        const QStringList strict{QStringLiteral("text/vtt"), QStringLiteral("application/x-subrip")};
        // With strict validation exactly these two remain. application/srt validates but is not
        // offered for picking.
        QCOMPARE(NVLPodcastTranscript::allowedContentTypes(transcript), strict);
        QCOMPARE(NVLPodcastTranscript::readablePasteboardTypes(transcript), strict);
        // The lookup by extension is case-sensitive and has no answer for capital letters.
        QCOMPARE(NVLPodcastTranscript::preferredMIMETypeForFileExtension(QStringLiteral("VTT")), QString());

        // A library opened with defaults of its own reads those, not the process's: strict there
        // and relaxed here, and back.
        nvl::UserDefaults privateDefaults(m_fixture.filePath(QStringLiteral("private-defaults.ini")));
        auto store = m_fixture.newStore();
        QVERIFY(store);
        (*store)->setOwnerServices(
            std::make_shared<NVLLibraryServices>(nullptr, nullptr, nullptr, nullptr, &privateDefaults));
        auto context = LibraryTestFixture::newMainContext(*store);
        auto* own = context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        // The process's defaults are still strict at this point and the private ones are unset, so
        // the relaxed list shows which of them was read.
        QCOMPARE(NVLPodcastTranscript::allowedContentTypes(own), relaxed);
        privateDefaults.setValue(StrictKey, true);
        // Now the two are swapped, private strict and process relaxed, so neither result can come
        // from a list remembered from the first round.
        nvl::UserDefaults::standardUserDefaults().remove(StrictKey);
        QCOMPARE(NVLPodcastTranscript::allowedContentTypes(own), strict);
        QCOMPARE(NVLPodcastTranscript::allowedContentTypes(transcript), relaxed);
        // Validation reads them too: a type Apple Podcasts does not take is refused in that library only.
        for (NVLPodcastTranscript* each : {own, transcript}) {
            each->setUrl(QUrl(QStringLiteral("https://cdn.example.org/ep.json")));
            each->setType(QStringLiteral("application/json"));
            // validate() must fail for the transcript of the private library and for no other: for
            // own both sides are true, for transcript both are false.
            QCOMPARE(!each->validate(), each == own);
        }
        context.reset();
    }
};

QTEST_GUILESS_MAIN(TestPodcastTranscripts)
#include "tst_podcasttranscripts.moc"
