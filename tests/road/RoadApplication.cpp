#include "RoadApplication.h"

#include "RoadFinder.h"

#include "connections/NVLPublishLog.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "publishing/NVLPublishingManager.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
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
        return RoadFinder::fail(
            QStringLiteral("The sheet lists %1 files to upload, not %2.").arg(list->model()->rowCount()).arg(files));
    }
    if (!RoadFinder::click(QStringLiteral("Publish"), sheet)) {
        return false;
    }
    if (!waitForPublishes()) {
        return RoadFinder::fail(QStringLiteral("The publish never ended:\n") + publishLog());
    }
    if (publishLog().contains(QStringLiteral("ended with error"))) {
        return RoadFinder::fail(QStringLiteral("The publish failed:\n") + publishLog());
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

bool RoadApplication::createPodcast(const QString& artwork, const QList<QPair<QString, QString>>& typed,
                                    const QList<QPair<QString, QString>>& chosen)
{
    if (!RoadFinder::clickItem(QStringLiteral("Podcast")) || !RoadFinder::click(QStringLiteral("Choose"))) {
        return false;
    }
    {
        const auto dialog = RoadFinder::answerFileDialog(artwork);
        if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Options")),
                                         {QStringLiteral("Choose Image File…")}) ||
            !RoadFinder::waitForAnswer(dialog)) {
            return false;
        }
    }
    QString title;
    for (const auto& [label, text] : typed) {
        if (!RoadFinder::type(label, text)) {
            return false;
        }
        if (label == u"Title") {
            title = text;
        }
    }
    for (const auto& [label, entry] : chosen) {
        if (!RoadFinder::choose(label, entry)) {
            return false;
        }
    }
    return RoadFinder::click(QStringLiteral("Create")) &&
           RoadFinder::waitForWindow(title + QStringLiteral(" — Nivolo"));
}

bool RoadApplication::exportToSiteFolder(QWidget* library, const QString& siteFolder, const QString& webAddress)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    // The section titled Feed, not the toolbar's Feed view.
    QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
    if (!feedSection || !RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("File Export"), feedSection)) {
        return false;
    }
    {
        const auto dialog = RoadFinder::answerFileDialog(siteFolder);
        if (!RoadFinder::click(QStringLiteral("Choose the site folder"), feedSection) ||
            !RoadFinder::waitForAnswer(dialog)) {
            return false;
        }
    }
    return RoadFinder::type(QStringLiteral("Web address"), webAddress, feedSection) &&
           RoadFinder::type(QStringLiteral("File name"), QStringLiteral("feed.xml"), feedSection) &&
           RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library);
}

bool RoadApplication::switchOnExtension(QWidget* library, const QString& extension, const QString& answer)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    // The switch asks first: it is on once the question is answered.
    QPointer<QCheckBox> box = RoadFinder::find<QCheckBox>(extension, library);
    if (!box || !RoadFinder::click(box) || !RoadFinder::answerMessageBox(answer, extension)) {
        return false;
    }
    return QTest::qWaitFor([box] { return box && box->isChecked(); }, 10000) ||
           RoadFinder::fail(QStringLiteral("The switch %1 stayed off.").arg(extension));
}

bool RoadApplication::chooseFileToUpload(QWidget* itemWindow, const QString& file)
{
    const auto dialog = RoadFinder::answerFileDialog(file);
    if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), itemWindow),
                                     {QStringLiteral("Choose File to Upload…")})) {
        return false;
    }
    return RoadFinder::waitForAnswer(dialog) && RoadFinder::find(QFileInfo(file).fileName(), itemWindow);
}
