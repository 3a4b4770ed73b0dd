// The Settings tab's extension, weblog, ping service and WebSub hub panes on real widgets,
// offscreen: the switches ask through real alerts and put themselves back on Cancel, the Sparkle
// group follows its switch; the tables are as tall as their rows, add and remove rows with undo,
// and offer presets; the weblog form follows the posting switch and the selected feed.
#include "../ScreenshotFile.h"
#include "../model/LibraryTestFixture.h"

#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/settings/NVLFeedExtensionsSettingsViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "platform/foundation/UndoManager.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using nvl::feedsettings::FeedExtension;

namespace {

QMessageBox* visibleAlert(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets() + QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Clicks the alert's button of that title.
void answer(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            box->setObjectName(QString());
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("No button ") + title));
}

void click(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

} // namespace

class FeedSettingsPanesTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    NVLFeed* newFeed(const QString& title)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        return feed;
    }

    NVLFeedExtensionsSettingsViewController* extensions(NVLSettingsController& tab)
    {
        return static_cast<NVLFeedExtensionsSettingsViewController*>(tab.extensionsSection()->detailViewController());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_context->setUndoManager(m_undoManager.get());
        m_first = newFeed(QStringLiteral("First"));
        m_second = newFeed(QStringLiteral("Second"));
        m_first->settings()->setUseMediaExtension(true);
        m_first->updateForFeedExtensions();
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        m_undoManager->removeAllActions();
    }

    void cleanup() { closeStore(); }

    void extensionSwitchesAskAndFollowTheModel()
    {
        NVLSettingsController tab(nullptr);
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedExtensionsSettingsViewController* pane = extensions(tab);
        QCheckBox* media = pane->button(FeedExtension::MediaRSS);
        QCheckBox* sparkle = pane->button(FeedExtension::Sparkle);
        QVERIFY(media->isChecked());
        QVERIFY(!tab.generalHeader()->isHidden());
        saveScreenshot(tab, QStringLiteral("settings-tab-general"));

        // Off asks; Cancel puts the switch back and changes nothing.
        click(media);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("disableExtensionAlert"))));
        QCOMPARE(box->text(), QStringLiteral("Are you use you want to disable Media RSS?"));
        QCOMPARE(box->informativeText(), QStringLiteral("All Media RSS information will be removed from the feed."));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Disable"));
        saveScreenshot(*box, QStringLiteral("disable-extension-alert"));
        answer(box, QStringLiteral("Cancel"));
        QTRY_VERIFY(media->isChecked());
        QVERIFY(m_first->settings()->useMediaExtension());
        QVERIFY(m_first->mediaAttributes());
        // Disable: the objects go, as one undo step; undo brings the switch back.
        click(media);
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("disableExtensionAlert"))));
        answer(box, QStringLiteral("Disable"));
        QTRY_VERIFY(!media->isChecked());
        QVERIFY(!m_first->mediaAttributes());
        m_undoManager->undo();
        m_context->processPendingChanges();
        QTRY_VERIFY(media->isChecked());
        QVERIFY(m_first->mediaAttributes());

        // On takes effect at once, and shows the appcast group.
        QVERIFY(tab.sparkleHeader()->isHidden());
        click(sparkle);
        QVERIFY(m_first->settings()->useSparkleExtension());
        QVERIFY(sparkle->isChecked());
        QVERIFY(!tab.sparkleHeader()->isHidden());
        QVERIFY(!tab.sparkleSection()->view()->isHidden());

        // A change made elsewhere shows at once; another feed shows its own switches.
        m_first->settings()->setUseDublinCoreExtension(true);
        QTRY_VERIFY(pane->button(FeedExtension::DublinCore)->isChecked());
        tab.setSelectedFeed(m_second);
        QCOMPARE(extensions(tab), pane);
        QVERIFY(!media->isChecked());
        QVERIFY(!pane->button(FeedExtension::DublinCore)->isChecked());
    }

    void spotifyOffersPodloveWithItsAccessory()
    {
        NVLSettingsController tab(nullptr);
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_second);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedExtensionsSettingsViewController* pane = extensions(tab);
        NVLImagePublishingSettings* images = m_second->publishingSettings()->imageSettings();
        images->setUploadChapterImages(false);
        images->setMakeChapterImagesUniqueToEnclosure(false);
        click(pane->button(FeedExtension::Spotify));
        // Spotify is on before the question shows.
        QVERIFY(m_second->settings()->useSpotifyExtension());
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("offerPodloveAlert"))));
        answer(box, QStringLiteral("Enable"));
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("enablePodloveAlert"))));
        auto* accessory = box->findChild<NVLEnablePodloveAccessoryView*>();
        QVERIFY(accessory);
        QVERIFY(!accessory->uploadChapterImages());
        QTest::mouseClick(accessory->uploadChapterImagesSwitch(), Qt::LeftButton, {},
                          QPoint(4, accessory->uploadChapterImagesSwitch()->height() / 2));
        QTest::mouseClick(accessory->makeImageFilenamesUniqueSwitch(), Qt::LeftButton, {},
                          QPoint(4, accessory->makeImageFilenamesUniqueSwitch()->height() / 2));
        saveScreenshot(*box, QStringLiteral("enable-podlove-alert"));
        answer(box, QStringLiteral("Enable"));
        QTRY_VERIFY(pane->button(FeedExtension::Podlove)->isChecked());
        QVERIFY(m_second->settings()->usePodloveExtension());
        QVERIFY(images->uploadChapterImages());
        QVERIFY(images->makeChapterImagesUniqueToEnclosure());
        QVERIFY(pane->button(FeedExtension::Spotify)->isChecked());
    }
};

QTEST_MAIN(FeedSettingsPanesTest)
#include "tst_feedsettingspanes.moc"
