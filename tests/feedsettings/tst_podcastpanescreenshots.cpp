// Pictures of the Feed tab's Podcast Index and Spotify groups on the real library window for a
// reviewer (build/<preset>/screenshots/, 1280×800, Fusion, DejaVu fonts): a podcast with its GUID,
// lock, funding links (one without a name, marked), text entries and countries of origin.
#include "../app/ApplicationLauncher.h"
#include "../app/PictureTestSetup.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using LibraryWindowCommands::Command;

namespace {

// Builds the sample podcast straight in the window's managed object context and puts it first in
// the root folder. The result is null when insertChild() refuses the feed, and the caller checks
// for that before it saves or selects anything.
NVLFeed* addPodcast(NVLLibraryController* window)
{
    nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->channel()->setTitle(QStringLiteral("Harbour Voices"));
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.org/harbour")));
    feed->channel()->setDescriptionText(QStringLiteral("Voices of the old harbour."));
    feed->settings()->setUsePodcastsExtension(true);
    feed->settings()->setUsePodcastIndexExtension(true);
    feed->settings()->setUseSpotifyExtension(true);
    // The three extension flags are set before this call, and the Podcast Index and Spotify
    // attributes are fetched after it and used without a null check, so the order has to stay.
    feed->updateForFeedExtensions();
    // The funding and text-entry sections show only when the channel's view settings ask for them.
    // Without these two lines the entries would be in the feed but absent from the picture.
    feed->channel()->viewSettings()->setShowPodcastIndexFunding(true);
    feed->channel()->viewSettings()->setShowPodcastIndexTextEntries(true);
    NVLPodcastIndexChannelAttributes* index = feed->podcastIndexAttributes();
    index->setGuid(QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
    index->setLocked(true);
    index->setLockedOwner(QStringLiteral("mara@example.org"));
    // The third pair has a null name on purpose: it is the entry that validate() marks with an
    // error in the picture.
    for (const auto& [name, url] : QList<std::pair<QString, QString>>{
             {QStringLiteral("Become a member"), QStringLiteral("https://example.org/members")},
             {QStringLiteral("Tip jar"), QStringLiteral("https://example.org/tips")},
             {QString(), QStringLiteral("https://example.org/merch")}}) {
        auto* funding = context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
        funding->setName(name);
        funding->setUrl(QUrl(url));
        feed->addPodcastIndexFundingObject(funding);
    }
    for (const auto& [purpose, text] :
         QList<std::pair<QString, QString>>{{QStringLiteral("verify"), QStringLiteral("S6lpp-7ZCn8-dZfGc-OoyaG")},
                                            {QString(), QStringLiteral("Recorded on the quay since 2019.")}}) {
        auto* entry =
            context->insertNewObject<NVLPodcastIndexFeedTextEntry>(NVLPodcastIndexFeedTextEntry::entityName());
        entry->setPurpose(purpose);
        entry->setTxt(text);
        feed->addPodcastIndexTextEntriesObject(entry);
    }
    // The countries are one string of ISO codes parted by spaces, so this value shows as three
    // tokens.
    feed->spotifyAttributes()->setCountryOfOrigin(QStringLiteral("GB IE NL"));
    // Limit and count are coupled: switching the limit on with a count of 0 makes the count 1. The
    // 25 is therefore written after the switch.
    feed->spotifyAttributes()->setLimitRecentEpisodes(true);
    feed->spotifyAttributes()->setRecentCount(25);
    return window->library()->rootFolder()->insertChild(feed, 0) ? feed : nullptr;
}

} // namespace

// One test slot does all the work on a single launched application: it fills the library, saves,
// selects the feed, opens the Feed tab, validates, and then scrolls and grabs twice. The steps
// build on each other, so a new picture belongs after validate() and before quit().
class PodcastPaneScreenshotsTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    QDir m_screenshots;

    void save(const QImage& picture, const QString& name)
    {
        // A picture without content fails here, before it is written. QVERIFY leaves only this
        // helper, so the test is marked as failed while the calling slot goes on.
        QVERIFY2(!PictureTestSetup::isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_screenshots.filePath(name + QStringLiteral(".png"))));
    }

    // The tab scrolled so that the header stands at the top.
    static void scrollTo(NVLFeedController* tab, QWidget* header)
    {
        // Pending layout work has to run first, or mapTo() would read old positions. The second
        // pass below lets the scrolled content settle before the caller grabs the window.
        QCoreApplication::processEvents();
        QWidget* content = tab->scrollArea()->widget();
        // The header's place is measured in the scrolled content, so it does not depend on the
        // current scroll position. A header 900 pixels down gives the value 900; if the bar's
        // maximum is 700, the bar stops there and the header stands lower than the top.
        tab->scrollArea()->verticalScrollBar()->setValue(header->mapTo(content, QPoint(0, 0)).y());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_screenshots.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // Making the path "." creates the directory itself along with its parents, and also
        // succeeds when it already exists.
        QVERIFY(m_screenshots.mkpath(QStringLiteral(".")));
    }

    void podcastGroupPictures()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(1280, 800);
        NVLFeed* feed = addPodcast(window);
        QVERIFY(feed);
        QVERIFY(m_launcher.currentManager().saveLibrary());
        // Polls until the window has no dialog, or the first one found is hidden, before the feed
        // is selected.
        QTRY_VERIFY(!window->findChild<QDialog*>() || !window->findChild<QDialog*>()->isVisible());
        window->sidebarDidChangeSelectedFeed(feed);
        window->action(Command::ShowFeedView)->trigger();
        auto* tab = window->findChild<NVLFeedController*>();
        QVERIFY(tab);
        // The funding entry without a name carries its message.
        feed->validate();
        // Unlike isVisibleTo(), isVisible() also needs the ancestors to be shown, so this proves
        // that the Feed tab itself is on screen.
        QVERIFY(tab->podcastIndexSectionHeader()->isVisible());
        scrollTo(tab, tab->podcastIndexSectionHeader());
        save(window->grab().toImage(), QStringLiteral("feed-tab-podcast-index"));
        scrollTo(tab, tab->spotifySectionHeader());
        // Replaces the position scrollTo() has just set: the picture shows the very end of the
        // sheet, whatever the height of the sections above.
        tab->scrollArea()->verticalScrollBar()->setValue(tab->scrollArea()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        save(window->grab().toImage(), QStringLiteral("feed-tab-spotify"));
        QVERIFY(m_launcher.quit(*delegate));
    }
};

// Written out instead of QTEST_MAIN because the settings are redirected before the QApplication
// exists and the look is applied after it. The temporary directory is declared first and so is
// removed last, after the test and the application are gone.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    PodcastPaneScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_podcastpanescreenshots.moc"
