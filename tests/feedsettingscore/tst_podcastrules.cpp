// What the podcast screens decide, headless: which files the artwork well takes (a FIFO or a
// folder refused without being opened), the category menu's shape from the template, and the
// fix-up alert's texts and buttons.
#include "feedsettingscore/PodcastArtworkFixUpRules.h"
#include "feedsettingscore/PodcastChooserRules.h"
#include "feedsettingscore/PodcastOverviewRules.h"
#include "model/extensions/NVLPodcastAttributes.h"
#include "model/extensions/NVLPodcastCategory.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class PodcastRulesTest final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // "kind" tells the test body what to create on disk, and for the two accepted rows it is also
    // the format name handed to QImage::save. The refused rows for the FIFO, the folder and the
    // missing file carry a .jpg or .png name, so the suffix alone cannot decide.
    void artworkFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("PNG") << "a.png"
                             << "png" << true;
        QTest::newRow("JPEG") << "a.jpg"
                              << "jpeg" << true;
        QTest::newRow("GIF") << "a.gif"
                             << "gif" << false;
        QTest::newRow("FIFO named like a JPEG") << "pipe.jpg"
                                                << "fifo" << false;
        QTest::newRow("folder named like a PNG") << "folder.png"
                                                 << "folder" << false;
        QTest::newRow("missing") << "gone.png"
                                 << "none" << false;
    }

    void artworkFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        // The rows share one temporary folder for the whole test object, so each needs a name of
        // its own: mkfifo fails when the path already exists.
        const QString path = m_dir.filePath(name);
        if (kind == QStringLiteral("fifo")) {
            // mkfifo takes a byte path and returns 0 on success. Mode 0600 lets the owner read and
            // write, so permissions are not what gets the FIFO refused.
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        } else if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QStringLiteral("gif")) {
            // The smallest GIF: Qt reads GIF but writes none.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs="));
        } else if (kind != QStringLiteral("none")) {
            // The accepted rows hold a real, decodable picture, written by Qt in the format the
            // row names.
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path, kind.toLatin1().constData()));
        }
        // A FIFO nobody writes to would block a reader: the answer comes at once.
        QCOMPARE(PodcastOverviewRules::acceptsArtworkFile(path), accepted);
    }

    // Menu 0 is the primary category and menu 1 the secondary. The checks compare the menus with
    // the template and with each other instead of with a fixed list, so a changed template needs
    // no change here.
    void categoryMenuFollowsTheTemplate()
    {
        const QVariantList templates = NVLPodcastCategory::templateCategories();
        QVERIFY(!templates.isEmpty());
        const QList<PodcastChooserRules::CategoryMenuEntry> primary = PodcastChooserRules::categoryMenu(0);
        QCOMPARE(primary.first().title, QStringLiteral("No Category"));
        // "No Category" carries no key, which sets it apart from the entries that stand for a
        // template category.
        QVERIFY(!primary.first().key);
        const QList<PodcastChooserRules::CategoryMenuEntry> secondary = PodcastChooserRules::categoryMenu(1);
        // The secondary menu is one entry shorter and opens with a separator where the primary
        // menu has "No Category".
        QCOMPARE(secondary.size(), primary.size() - 1);
        QVERIFY(secondary.first().separator);
        int separators = 0;
        // Holds the text of the last entry at indentation 0. Each indented entry must name it as
        // its parent, which proves that subcategories directly follow their own category.
        QString parent;
        for (const PodcastChooserRules::CategoryMenuEntry& entry : secondary) {
            if (entry.separator) {
                ++separators;
                continue;
            }
            QVERIFY(entry.key);
            QVERIFY(PodcastChooserRules::isTemplateCategory(*entry.key));
            if (entry.indentation == 0) {
                parent = entry.key->text;
                QVERIFY(!entry.key->isSubcategory());
            } else {
                QCOMPARE(entry.indentation, 1);
                QCOMPARE(entry.key->parentText, parent);
            }
        }
        // One separator for each top-level template category, the leading one included.
        QCOMPARE(separators, templates.size());
        // Only what the template holds is written.
        QVERIFY(!PodcastChooserRules::isTemplateCategory({QStringLiteral("Design"), QStringLiteral("Sports")}));
        QVERIFY(!PodcastChooserRules::isTemplateCategory({QStringLiteral("Gardening"), QString()}));
        // An index past the end of the type items gives no value instead of reading out of range.
        QCOMPARE(PodcastChooserRules::valueAt(PodcastChooserRules::typeItems(), 5), std::nullopt);
    }

    // Two shapes of alert: an error that cannot be repaired gets a fixed message, with the error's
    // own description below it and no buttons, while a recoverable one shows its description as
    // the message, its recovery suggestion below, and the two buttons.
    void fixUpTexts()
    {
        nvl::Error single(NVLPodcastAttributes::ErrorDomain, NVLPodcastAttributes::ImageSizeError,
                          QStringLiteral("The image is the wrong size."));
        // The flag is set to false explicitly here; the last check of this test covers an error
        // that has no flag at all.
        single.setUserInfoValue(NVLPodcastAttributes::ImageErrorIsRecoverableKey, false);
        PodcastArtworkFixUpRules::AlertText text = PodcastArtworkFixUpRules::explanation(single);
        QCOMPARE(text.message, QStringLiteral("The image cannot be used with Apple Podcasts."));
        QCOMPARE(text.informativeText, QStringLiteral("The image is the wrong size."));
        QVERIFY(text.buttons.isEmpty());

        nvl::Error several(NVLPodcastAttributes::ErrorDomain, NVLPodcastAttributes::MultipleImageErrors,
                           QStringLiteral("Do you want a compatible version?"));
        several.setUserInfoValue(NVLPodcastAttributes::ImageErrorIsRecoverableKey, true);
        several.setUserInfoValue(nvl::ErrorKey::LocalizedRecoverySuggestion, QStringLiteral("• size\n• colours"));
        text = PodcastArtworkFixUpRules::explanation(several);
        QCOMPARE(text.message, QStringLiteral("Do you want a compatible version?"));
        QCOMPARE(text.informativeText, QStringLiteral("• size\n• colours"));
        QCOMPARE(text.buttons, (QStringList{QStringLiteral("Fix Image"), QStringLiteral("Cancel")}));
        // Without the flag the error is not recoverable.
        QVERIFY(!PodcastArtworkFixUpRules::isRecoverable(nvl::Error(QStringLiteral("X"), 1)));
    }
};

QTEST_GUILESS_MAIN(PodcastRulesTest)
#include "tst_podcastrules.moc"
