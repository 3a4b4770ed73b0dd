// Refused podcast artwork on real widgets, offscreen, with pictures that ImageMagick makes here:
// the explanation alert offers "Fix Image" only where a conversion mends the picture, the
// converted upload keeps the directory's rules (read back by identify), and the completion is
// called exactly once on every way out.
#include "../model/LibraryTestFixture.h"
#include "PodcastTestSupport.h"

#include "feedsettings/NVLPodcastArtworkFixUp.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace nvl;

using namespace PodcastTestSupport;

namespace {

// What identify reads of a picture: "%w %h %x %[colorspace] %m", the resolution in whole pixels
// per inch (a PNG keeps it per metre, so 72 dpi reads 72.01 there).
QString identified(const QString& path)
{
    // The format string yields five parts in this order: width, height, resolution, colour space,
    // format. The rows of fixImage_data() spell their expected text the same way, so a change here
    // has to be made there too.
    QStringList fields =
        run(QStringLiteral("identify"), {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                                         QStringLiteral("-format"), QStringLiteral("%w %h %x %[colorspace] %m"), path})
            .split(QLatin1Char(' '));
    // An answer that does not have five parts passes through as it came, so a failed run shows its
    // own text in the comparison.
    if (fields.size() == 5) {
        // The cast cuts the fraction off and does not round: 72.01 becomes 72, but 71.99 would
        // become 71.
        fields[2] = QString::number(qint64(fields.at(2).toDouble()));
    }
    return fields.join(QLatin1Char(' '));
}

} // namespace

// Each test gets a new store, feed and window from init(), and cleanup() takes them down. The
// usual path is picture() to make a file, refuse() to bring up the alert, a click on it, and then
// a look at m_answers and uploadedFile().
class ArtworkFixUpTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Inserted into the store's context by init() and not deleted here; after closeStore() the
    // pointer must not be used.
    NVLFeed* m_feed = nullptr;
    QWidget* m_window = nullptr;
    // One entry for each call of the completion, holding the value it was given. The length shows
    // how often it was called, the content what was answered.
    QList<bool> m_answers;

    NVLPodcastChannelAttributes* podcast() const { return m_feed->podcastAttributes(); }

    // The name's extension picks the format convert writes, so "big.jpg" gives a JPEG and
    // "dense.png" a PNG. The output path has to be the last argument.
    QString picture(const QString& name, const QStringList& arguments)
    {
        const QString path = m_fixture.filePath(name);
        run(QStringLiteral("convert"), QStringList(arguments) << path);
        return path;
    }

    // The completion runs later, from a button of the alert, and writes to the test object, which
    // outlives every window opened here.
    NVLPodcastArtworkFixUp::Completion record()
    {
        return [this](bool converted) { m_answers.append(converted); };
    }

    // Sets the file as artwork; the refusal handed to the routine, as every artwork screen does.
    nvl::Error refuse(const QString& path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        const nvl::Result<void> taken = podcast()->updateImageFromFileURL(url);
        // An accepted picture brings up no alert and gives back a default error; callers check for
        // a domain that is not empty to be sure the refusal happened.
        if (taken) {
            return {};
        }
        // This has to return while the alert is still unanswered, because the callers look for the
        // alert and click its buttons only after refuse() is back.
        NVLPodcastArtworkFixUp::handlePodcastArtworkError(m_window, taken.error(), podcast(), url, {}, record());
        return taken.error();
    }

    // Empty when the attributes have no upload, which is how the tests see that the artwork was
    // left alone.
    QString uploadedFile() const
    {
        const NVLPodcastChannelImageUpload* upload = podcast()->imageUpload();
        return upload ? upload->localFileURL().toLocalFile() : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The extension is switched on first and the feed brought up to date after it; podcast()
        // must then give the attributes that every test here works on.
        m_feed->settings()->setUsePodcastsExtension(true);
        m_feed->updateForFeedExtensions();
        QVERIFY(podcast());
        m_window = new QWidget;
        m_window->resize(600, 400);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The same test object serves every row, so answers of the row before would otherwise be
        // counted again.
        m_answers.clear();
    }

    void cleanup()
    {
        // The window goes before the store, since an alert still open on it was handed attributes
        // that live in that store.
        delete m_window;
        closeStore();
    }

    // The pictures the rules refuse and whether a conversion mends them: the alert's buttons, the
    // converted upload as identify reads it, and one answer.
    void fixImage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Too many pixels is the fault here: 4000 by 4000 comes back as 3000 by 3000, while the 72
        // dpi are right from the start.
        QTest::newRow("4000 px JPEG") << QStringList{QStringLiteral("-size"),        QStringLiteral("4000x4000"),
                                                     QStringLiteral("plasma:"),      QStringLiteral("-density"),
                                                     QStringLiteral("72"),           QStringLiteral("-units"),
                                                     QStringLiteral("PixelsPerInch")}
                                      << QStringLiteral("big.jpg") << QStringLiteral("3000 3000 72 sRGB JPEG");
        // Only the colour space is at fault, so the picture keeps its 1500 pixels and changes from
        // CMYK to sRGB.
        QTest::newRow("CMYK JPEG") << QStringList{QStringLiteral(NIVOLO_TEST_DATA_DIR "/podcast/cmyk-1500.jpg")}
                                   << QStringLiteral("cmyk.jpg") << QStringLiteral("1500 1500 72 sRGB JPEG");
        // Only the resolution is at fault: the 1600 pixels stay, 150 dpi becomes 72, and the file
        // stays a PNG.
        QTest::newRow("150 dpi PNG") << QStringList{QStringLiteral("-size"),
                                                    QStringLiteral("1600x1600"),
                                                    QStringLiteral("gradient:red-blue"),
                                                    QStringLiteral("-units"),
                                                    QStringLiteral("PixelsPerInch"),
                                                    QStringLiteral("-density"),
                                                    QStringLiteral("150")}
                                     << QStringLiteral("dense.png") << QStringLiteral("1600 1600 72 sRGB PNG");
        // Not square: 2000 by 1600 ends at the shorter side, 1600 by 1600. The source sets no
        // density, yet the result must read 72.
        QTest::newRow("wide JPEG") << QStringList{QStringLiteral("-size"), QStringLiteral("2000x1600"),
                                                  QStringLiteral("xc:orange")}
                                   << QStringLiteral("wide.jpg") << QStringLiteral("1600 1600 72 sRGB JPEG");
    }

    void fixImage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString path = picture(name, arguments);
        // picture() does not look at the outcome of convert, so a picture that was not made is
        // caught here and not mistaken for a refusal.
        QVERIFY(QFileInfo::exists(path));
        const nvl::Error error = refuse(path);
        QVERIFY(!error.domain().isEmpty());
        // The refusal alone must set nothing; only the click on the button further down may bring
        // an upload.
        QVERIFY(uploadedFile().isEmpty());
        QMessageBox* alert = nullptr;
        // The assignment stands inside the condition, so each round of the wait looks for the
        // alert again and the pointer is set once it shows.
        QTRY_VERIFY((alert = visibleAlert(QStringLiteral("podcastArtworkErrorAlert"))) != nullptr);
        QCOMPARE(buttonTitles(alert), (QStringList{QStringLiteral("Fix Image"), QStringLiteral("Cancel")}));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        // A style or the platform may put a mnemonic sign into the button's text, so it is taken
        // out before the comparison.
        QCOMPARE(alert->defaultButton()->text().remove(QLatin1Char('&')), QStringLiteral("Fix Image"));
        QVERIFY(click(alert, QStringLiteral("Fix Image")));
        QTRY_COMPARE(m_answers, QList<bool>{true});
        const QString uploaded = uploadedFile();
        QVERIFY(!uploaded.isEmpty());
        // The conversion has to write a file of its own and leave the person's original as the
        // upload's source no longer.
        QVERIFY(uploaded != path);
        QCOMPARE(identified(uploaded), expected);
        QVERIFY(podcast()->imageUpload()->uploadNextTime());
        // The wait above ends at the first answer, so a second one could still be on its way; 20
        // ms of event loop let it arrive before the count.
        QTest::qWait(20);
        QCOMPARE(m_answers.size(), 1);
    }

    // The ways out that set nothing: each answers no exactly once and leaves the artwork as it was.
    void answersNoOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("too small: OK only") << QStringLiteral("small");
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("file deleted before Fix Image") << QStringLiteral("deleted");
        QTest::newRow("FIFO handed to the conversion") << QStringLiteral("fifo");
    }

    // Each branch ends with its last window closed and leaves the checks they share to the end:
    // one answer, which is no, and no upload.
    void answersNoOnce()
    {
        QFETCH(QString, kind);
        if (kind == QStringLiteral("small")) {
            // 1000 pixels are too few and no conversion is offered for that, so OK is the only
            // button. The 1500 pixel picture of fixImage() shows a smaller size that is still
            // mended.
            const QString path =
                picture(QStringLiteral("small.jpg"),
                        {QStringLiteral("-size"), QStringLiteral("1000x1000"), QStringLiteral("xc:teal")});
            const nvl::Error error = refuse(path);
            QVERIFY(!error.domain().isEmpty());
            QMessageBox* alert = nullptr;
            QTRY_VERIFY((alert = visibleAlert(QStringLiteral("podcastArtworkErrorAlert"))) != nullptr);
            QCOMPARE(buttonTitles(alert), QStringList{QStringLiteral("OK")});
            QCOMPARE(alert->text(), QStringLiteral("The image cannot be used with Apple Podcasts."));
            QCOMPARE(alert->informativeText(), error.localizedDescription());
            QVERIFY(click(alert, QStringLiteral("OK")));
        } else if (kind == QStringLiteral("cancel") || kind == QStringLiteral("deleted")) {
            // The row's kind goes into the name, giving big-cancel.jpg and big-deleted.jpg. With
            // 3200 pixels both lie above the 3000 a conversion brings them down to, so the alert
            // offers the button.
            const QString path =
                picture(QStringLiteral("big-%1.jpg").arg(kind),
                        {QStringLiteral("-size"), QStringLiteral("3200x3200"), QStringLiteral("xc:navy")});
            QVERIFY(!refuse(path).domain().isEmpty());
            QMessageBox* alert = nullptr;
            QTRY_VERIFY((alert = visibleAlert(QStringLiteral("podcastArtworkErrorAlert"))) != nullptr);
            if (kind == QStringLiteral("cancel")) {
                QVERIFY(click(alert, QStringLiteral("Cancel")));
            } else {
                // Removed only once the alert is up: the refusal still saw a whole picture, and
                // the conversion is the first to miss it.
                QVERIFY(QFile::remove(path));
                QVERIFY(click(alert, QStringLiteral("Fix Image")));
                QMessageBox* failure = nullptr;
                QTRY_VERIFY((failure = visibleAlert(QStringLiteral("podcastArtworkConversionAlert"))) != nullptr);
                QCOMPARE(failure->text(), QStringLiteral("The image could not be converted."));
                QVERIFY(!failure->informativeText().isEmpty());
                QCOMPARE(buttonTitles(failure), QStringList{QStringLiteral("OK")});
                // Answered while the failure is still on screen.
                QCOMPARE(m_answers, QList<bool>{false});
                // The answer was given before this, so closing the failure must not give another;
                // the checks at the end would find two entries.
                failure->close();
            }
        } else {
            const QString fifo = m_fixture.filePath(QStringLiteral("art.jpg"));
            // mkfifo prints nothing when it succeeds, so only the text that run() gives for a
            // failure can tell that the FIFO is missing.
            QVERIFY(run(QStringLiteral("mkfifo"), {fifo}) != QStringLiteral("<failed>"));
            // Nothing writes to the FIFO: a read would hang the test until its time-out.
            NVLPodcastArtworkFixUp::attemptToConvertImageURL(m_window, QUrl::fromLocalFile(fifo), {}, podcast(),
                                                             record());
            QMessageBox* failure = nullptr;
            QTRY_VERIFY((failure = visibleAlert(QStringLiteral("podcastArtworkConversionAlert"))) != nullptr);
            failure->close();
        }
        QTRY_COMPARE(m_answers, QList<bool>{false});
        QTest::qWait(20);
        // Looked at again after the short wait, since the wait before it is content with the first
        // answer and would not see a second.
        QCOMPARE(m_answers, QList<bool>{false});
        QVERIFY(uploadedFile().isEmpty());
    }

    // Several problems: the description heads the alert and the list stands below it.
    void severalProblemsListed()
    {
        // Two faults in one picture: it is still CMYK, and the resize takes it from 1500 to 3500
        // pixels, above the upper limit.
        const QString path =
            picture(QStringLiteral("several.jpg"), {QStringLiteral(NIVOLO_TEST_DATA_DIR "/podcast/cmyk-1500.jpg"),
                                                    QStringLiteral("-resize"), QStringLiteral("3500x3500")});
        const nvl::Error error = refuse(path);
        // The list travels in the error's recovery suggestion. With the single fault of the small
        // picture the alert is laid out otherwise: a fixed sentence on top and the error's
        // description below.
        const QString suggestion = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
        QVERIFY(!suggestion.isEmpty());
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = visibleAlert(QStringLiteral("podcastArtworkErrorAlert"))) != nullptr);
        QCOMPARE(alert->text(), error.localizedDescription());
        QCOMPARE(alert->informativeText(), suggestion);
        QVERIFY(click(alert, QStringLiteral("Cancel")));
        QTRY_COMPARE(m_answers, QList<bool>{false});
    }
};

QTEST_MAIN(ArtworkFixUpTest)
#include "tst_artworkfixup.moc"
