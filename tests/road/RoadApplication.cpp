#include "RoadApplication.h"

#include "RoadFinder.h"

#include "connections/NVLPublishLog.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "publishing/NVLPublishingManager.h"

#include <QAbstractItemView>
#include <QToolButton>

RoadApplication::RoadApplication()
    : m_launcher(10000, ApplicationLauncher::Prompts::Shown),
      m_cloudQuestion(RoadFinder::whenShown(QStringLiteral("Use Cloud Sync?"), [](QWidget* question) {
          RoadFinder::click(QStringLiteral("Cancel"), question);
      }))
{
}

RoadApplication::~RoadApplication() = default;

bool RoadApplication::waitForCloudQuestion(int timeout)
{
    return RoadFinder::waitForAnswer(m_cloudQuestion, timeout);
}

QString RoadApplication::publishLog() const
{
    return m_launcher.currentServices().publishLog().text();
}

bool RoadApplication::waitForPublishes(int timeout)
{
    NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
    const bool ended = QTest::qWaitFor([&] { return !publishing.isPublishOperationInProgress(); }, timeout);
    // The end's notices reach the windows on the next turns of the event loop.
    QTest::qWait(100);
    return ended;
}

bool RoadApplication::publishThroughTheSheet(QWidget* library, int files)
{
    if (!RoadFinder::click(QStringLiteral("Publish"), library)) {
        return false;
    }
    QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Publish"));
    auto* list = sheet ? RoadFinder::find<QAbstractItemView>(QStringLiteral("Files to upload"), sheet) : nullptr;
    if (!list) {
        return false;
    }
    if (list->model()->rowCount() != files) {
        qWarning("The sheet lists %d files to upload, not %d.", list->model()->rowCount(), files);
        return false;
    }
    if (!RoadFinder::click(QStringLiteral("Publish"), sheet) || !waitForPublishes()) {
        return false;
    }
    if (publishLog().contains(QStringLiteral("ended with error"))) {
        qWarning("%s", qPrintable(publishLog()));
        return false;
    }
    return true;
}

bool RoadApplication::createStandardFeed(const QString& title, const QString& link, const QString& description)
{
    return RoadFinder::clickItem(QStringLiteral("Standard")) && RoadFinder::click(QStringLiteral("Choose")) &&
           RoadFinder::type(QStringLiteral("Title"), title) && RoadFinder::type(QStringLiteral("Link"), link) &&
           RoadFinder::type(QStringLiteral("Description"), description) &&
           RoadFinder::click(QStringLiteral("Create")) &&
           RoadFinder::waitForWindow(title + QStringLiteral(" — Nivolo"));
}

bool RoadApplication::exportToSite(QWidget* library, const QString& folder, const QString& url)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
    if (!feedSection || !RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("File Export"), feedSection)) {
        return false;
    }
    const auto dialog = RoadFinder::answerFileDialog(folder);
    return RoadFinder::click(QStringLiteral("Choose the site folder"), feedSection) &&
           RoadFinder::waitForAnswer(dialog) &&
           RoadFinder::type(QStringLiteral("Web address"), url + u'/', feedSection) &&
           RoadFinder::type(QStringLiteral("File name"), QStringLiteral("feed.xml"), feedSection);
}

QWidget* RoadApplication::newItem(QWidget* library, const QString& title)
{
    if (!RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("New Item")}, library)) {
        return nullptr;
    }
    QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Untitled — Draft"));
    return window && RoadFinder::type(QStringLiteral("Title"), title, window) ? window : nullptr;
}

bool RoadApplication::saveToFeedAndClose(QWidget* itemWindow)
{
    return RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+S")), itemWindow) &&
           RoadFinder::answerMessageBox(QStringLiteral("Save to Feed"), {}, itemWindow) &&
           RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), itemWindow) &&
           RoadFinder::waitUntilClosed(itemWindow);
}
