#include "app/ApplicationInstance.h"
#include "app/LibraryWindowCommands.h"
#include "app/LibraryWindowRestoration.h"
#include "app/LibraryWindowSheetRules.h"
#include "app/NVLAppDelegate.h"
#include "app/NVLFilenameTextField.h"
#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLReorderItemsController.h"
#include "app/NVLTableView.h"
#include "app/NVLToolbar.h"
#include "app/NVLWebPageLinksController.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <optional>

using LibraryWindowCommands::Command;
using LibraryWindowCommands::State;
namespace Restoration = LibraryWindowRestoration;

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(LibraryWindowSheetRules::ReorderEntry)

namespace {

const QString FeedA = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
const QString ItemA = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000002");

State feedState(int viewMode = 1)
{
    State state;
    state.hasFeed = true;
    state.viewMode = viewMode;
    return state;
}

} // namespace

class AppShellTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The validation rules of the window's commands, one row per case.
    void commandValidation_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");

        State podcast = feedState();
        podcast.usesPodcastsExtension = true;
        State byDateDescending = feedState();
        byDateDescending.itemsSortKey = QStringLiteral("pubDate");
        byDateDescending.itemsSortAscending = false;
        State oneSelected = feedState();
        oneSelected.canDuplicateSelection = true;
        oneSelected.canRemoveSelection = true;
        State oneSelectedInFeedView = oneSelected;
        oneSelectedInFeedView.viewMode = 0;
        State withSource = feedState();
        withSource.hasSourceURL = true;
        State errors = feedState();
        errors.canShowErrorsOnly = true;
        errors.showErrorsOnly = true;

        QTest::newRow("export needs a feed") << Command::SaveDocumentAs << State{} << false << false;
        QTest::newRow("export with a feed") << Command::SaveDocumentAs << feedState() << true << false;
        QTest::newRow("import always") << Command::ImportFile << State{} << true << false;
        QTest::newRow("new item waits for item windows") << Command::NewItem << feedState() << false << false;
        QTest::newRow("feed order checked without key, no podcast")
            << Command::ArrangeItemsInFeedOrder << feedState() << true << true;
        QTest::newRow("feed order unchecked without key, podcast")
            << Command::ArrangeItemsInFeedOrder << podcast << true << false;
        QTest::newRow("feed order disabled outside Items")
            << Command::ArrangeItemsInFeedOrder << feedState(0) << false << false;
        QTest::newRow("podcast order disabled without podcasts")
            << Command::ArrangeItemsInPodcastOrder << feedState() << false << false;
        QTest::newRow("podcast order in any view") << Command::ArrangeItemsInPodcastOrder << [&] {
            State s = podcast;
            s.viewMode = 2;
            return s;
        }() << true << true;
        QTest::newRow("newest first checked") << Command::ArrangeItemsNewestFirst << byDateDescending << true << true;
        QTest::newRow("oldest first unchecked")
            << Command::ArrangeItemsOldestFirst << byDateDescending << true << false;
        QTest::newRow("duplicate one item") << Command::DuplicateItem << oneSelected << true << false;
        QTest::newRow("duplicate nothing") << Command::DuplicateItem << feedState() << false << false;
        QTest::newRow("duplicate outside Items") << Command::DuplicateItem << oneSelectedInFeedView << false << false;
        QTest::newRow("remove selection") << Command::RemoveSelectedItems << oneSelected << true << false;
        QTest::newRow("drafts outside Items") << Command::ToggleDraftsVisible << feedState(2) << false << true;
        QTest::newRow("drafts in Items") << Command::ToggleDraftsVisible << feedState() << true << true;
        QTest::newRow("errors only needs errors") << Command::ToggleShowErrorItemsOnly << feedState() << false << false;
        QTest::newRow("errors only on") << Command::ToggleShowErrorItemsOnly << errors << true << true;
        QTest::newRow("copy original needs source") << Command::CopyOriginalFeedURL << feedState() << false << false;
        QTest::newRow("copy original with source") << Command::CopyOriginalFeedURL << withSource << true << false;
        QTest::newRow("view mode checked") << Command::ShowItemsView << feedState() << true << true;
        QTest::newRow("other view mode unchecked") << Command::ShowFeedView << feedState() << true << false;
        QTest::newRow("publishing not yet built") << Command::PublishFeed << feedState() << false << false;
    }

    void commandValidation()
    {
        QFETCH(Command, command);
        QFETCH(State, state);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        const LibraryWindowCommands::Validation validation = LibraryWindowCommands::validate(command, state);
        QCOMPARE(validation.enabled, enabled);
        QCOMPARE(validation.checked, checked);
    }

    void commandsWaitingForTheirWindowsSayWhy()
    {
        for (const LibraryWindowCommands::Description& entry : LibraryWindowCommands::commandTable()) {
            if (!entry.unavailableNote.isEmpty()) {
                State everything = feedState();
                everything.hasSourceURL = everything.usesPodcastsExtension = everything.canReorderItems = true;
                everything.itemCount = 3;
                everything.canImportDefaultLegacyLibrary = true;
                QVERIFY2(!LibraryWindowCommands::validate(entry.command, everything).enabled,
                         qPrintable(entry.identifier));
            }
        }
    }

    // Stored state is outside input: wrong types, bad identifiers and unparsable groups are dropped.
    void restorableStateIsChecked()
    {
        QVariantMap stored;
        stored.insert(Restoration::SelectedFeedsKey, QVariantList{FeedA, QStringLiteral("../../etc/passwd"), 7});
        stored.insert(Restoration::SelectedItemsKey, QStringLiteral("not a list"));
        stored.insert(Restoration::ActiveTabIdentifierKey, 12);
        stored.insert(Restoration::OtherWindowsDataKey,
                      QVariantList{QByteArray("{broken"),
                                   QJsonDocument::fromJson(R"({"NVLOtherWindowsActiveWindowIdentifier":")" +
                                                           ItemA.toUtf8() + R"(","NVLOtherWindowsTabIdentifiers":[")" +
                                                           ItemA.toUtf8() + R"(","x/y"]})")
                                       .toJson()});
        stored.insert(Restoration::ParentWindowOrderingKey, QVariantList{Restoration::LibraryWindowName, ItemA});
        const Restoration::State state = Restoration::decode(stored);
        QCOMPARE(state.feedIDs, QStringList{FeedA});
        QVERIFY(state.itemIDs.isEmpty());
        QVERIFY(state.activeLibraryWindowIdentifier.isEmpty());
        QCOMPARE(state.otherWindows.size(), 1);
        QCOMPARE(state.otherWindows.first().activeWindowIdentifier, ItemA);
        QCOMPARE(state.otherWindows.first().tabIdentifiers, QStringList{ItemA});
        QCOMPARE(state.parentWindowOrdering, (QStringList{Restoration::LibraryWindowName, ItemA}));
    }

    void restorableStateRoundTrips()
    {
        Restoration::State state;
        state.feedIDs = {FeedA};
        state.itemIDs = {ItemA};
        state.otherWindows = {{Restoration::LibraryWindowName, {Restoration::LibraryWindowName}}};
        state.parentWindowOrdering = {Restoration::LibraryWindowName};
        const QVariantMap encoded = Restoration::encode(state);
        QCOMPARE(encoded.value(Restoration::TabbedWindowsKey).toStringList(), QStringList{});
        QVERIFY(!encoded.contains(Restoration::ActiveTabIdentifierKey));
        const Restoration::State decoded = Restoration::decode(encoded);
        QCOMPARE(decoded.feedIDs, state.feedIDs);
        QCOMPARE(decoded.itemIDs, state.itemIDs);
        QCOMPARE(decoded.otherWindows.first().tabIdentifiers, state.otherWindows.first().tabIdentifiers);
        QCOMPARE(decoded.parentWindowOrdering, state.parentWindowOrdering);
    }

    void restorableFrame_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("restored");
        QTest::newRow("on screen") << QStringLiteral("100 80 900 600") << true;
        QTest::newRow("mostly off screen but reachable") << QStringLiteral("1800 900 900 600") << true;
        QTest::newRow("off every screen") << QStringLiteral("5000 5000 900 600") << false;
        QTest::newRow("above the screen") << QStringLiteral("100 -700 900 600") << false;
        QTest::newRow("too small") << QStringLiteral("100 80 20 20") << false;
        QTest::newRow("malformed") << QStringLiteral("100 80 wide 600") << false;
        QTest::newRow("wrong count") << QStringLiteral("100 80 900") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void restorableFrame()
    {
        QFETCH(QString, text);
        QFETCH(bool, restored);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
        QCOMPARE(Restoration::restorableFrame(text, screens).has_value(), restored);
    }

    void restorableViewMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("mode");
        QTest::newRow("feed") << QVariant(0) << false << 0;
        QTest::newRow("settings as text") << QVariant(QStringLiteral("2")) << false << 2;
        QTest::newRow("out of range") << QVariant(7) << false << 1;
        QTest::newRow("wrong type") << QVariant(QStringLiteral("Feed")) << false << 1;
        QTest::newRow("absent") << QVariant() << false << 1;
        QTest::newRow("empty library opens Items") << QVariant(0) << true << 1;
    }

    void restorableViewMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, empty);
        QFETCH(int, mode);
        QCOMPARE(Restoration::restorableViewMode(stored, empty), mode);
    }

    void duplicateInsertionIndex_data()
    {
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("index");
        QTest::newRow("first") << qsizetype(0) << qsizetype(0);
        QTest::newRow("second") << qsizetype(1) << qsizetype(0);
        QTest::newRow("sixth") << qsizetype(5) << qsizetype(4);
    }

    void duplicateInsertionIndex()
    {
        QFETCH(qsizetype, position);
        QFETCH(qsizetype, index);
        QCOMPARE(NVLItemsController::duplicateInsertionIndex(position), index);
    }

    // Drafts keep their place at the top; the rest sort by title (numbers by value) or by date.
    void reorderRules_data()
    {
        using LibraryWindowSheetRules::ReorderEntry;
        QTest::addColumn<QList<ReorderEntry>>("entries");
        QTest::addColumn<bool>("byTitle");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<qsizetype>>("positions");
        const QDateTime day(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        const QList<ReorderEntry> mixed{{QStringLiteral("D2"), {}, true},
                                        {QStringLiteral("b"), day.addDays(1), false},
                                        {QStringLiteral("D1"), {}, true},
                                        {QStringLiteral("a"), day.addDays(3), false},
                                        {QStringLiteral("c"), day, false}};
        QTest::newRow("title ascending") << mixed << true << true << QList<qsizetype>{0, 2, 3, 1, 4};
        QTest::newRow("title descending") << mixed << true << false << QList<qsizetype>{0, 2, 4, 1, 3};
        QTest::newRow("newest first") << mixed << false << false << QList<qsizetype>{0, 2, 3, 1, 4};
        QTest::newRow("oldest first") << mixed << false << true << QList<qsizetype>{0, 2, 4, 1, 3};
        const QList<ReorderEntry> numbered{{QStringLiteral("Episode 10"), {}, false},
                                           {QStringLiteral("episode 9"), {}, false}};
        QTest::newRow("numbers by value") << numbered << true << true << QList<qsizetype>{1, 0};
    }

    void reorderRules()
    {
        QFETCH(QList<LibraryWindowSheetRules::ReorderEntry>, entries);
        QFETCH(bool, byTitle);
        QFETCH(bool, ascending);
        QFETCH(QList<qsizetype>, positions);
        QCOMPARE(LibraryWindowSheetRules::reorderedPositions(entries, byTitle, ascending), positions);
    }

    void webPageSnippets()
    {
        const QUrl source(QStringLiteral("https://example.org/feed.xml"));
        QCOMPARE(LibraryWindowSheetRules::autoDiscoveryCode(QStringLiteral("Harbour"), source),
                 QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Harbour\" "
                                "href=\"https://example.org/feed.xml\" />"));
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, false, true),
                 QStringLiteral("<a href=\"https://example.org/feed.xml\">Subscribe to Harbour</a>"));
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, true, true),
                 QStringLiteral("<a href=\"podcast://example.org/feed.xml\">Subscribe to Harbour</a>"));
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, true, false),
                 QStringLiteral("<a href=\"https://example.org/feed.xml\">Subscribe to Harbour</a>"));
    }

    void filenameFieldSelectsTheBaseName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("extension") << QStringLiteral("episode.mp3") << qsizetype(7);
        QTest::newRow("two dots") << QStringLiteral("show.notes.txt") << qsizetype(10);
        QTest::newRow("none") << QStringLiteral("README") << qsizetype(6);
        QTest::newRow("hidden file") << QStringLiteral(".profile") << qsizetype(8);
    }

    void filenameFieldSelectsTheBaseName()
    {
        QFETCH(QString, name);
        QFETCH(qsizetype, length);
        QCOMPARE(NVLFilenameTextField::baseNameLength(name), length);
    }

    void tableViewKeyFilter()
    {
        QStandardItemModel model(3, 1);
        NVLTableView view;
        view.setModel(&model);
        view.setCurrentIndex(model.index(0, 0));
        view.setShouldHandleKeyEvent([](NVLTableView*, QKeyEvent* event) { return event->key() != Qt::Key_Down; });
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 0);
        view.setShouldHandleKeyEvent(nullptr);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1);
    }

    void launchRegistersDefaults()
    {
        NVLAppDelegate delegate(quietOptions());
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLFormatXMLFiles")).toBool(), true);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLFeedItemAutomaticPublicationDate")).toBool(),
                 true);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLCloudDebug")).toUInt(), 1U);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLLibraryWindowViewMode")).toInt(), 1);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLItemsShowDrafts")).toBool(), true);
    }

    // Launch with a library holding one feed, change the arrangement, quit, launch again: the
    // window comes back with the same frame, view and selection, and the feed is still there.
    void quitSavesAndRelaunchRestores()
    {
        QRect frame;
        {
            auto delegate = launch();
            QVERIFY(delegate);
            NVLLibraryController* window = delegate->libraryController();
            QVERIFY(window->isVisible());
            auto* detail = window->findChild<QStackedWidget*>(QStringLiteral("detail"));
            QVERIFY(detail);
            QCOMPARE(detail->count(), 3);
            QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
            QVERIFY(window->sidebarArea()->isVisible());

            window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
            QVERIFY(window->selectedFeed());
            QCOMPARE(window->selectedFeed()->items().size(), 3);
            NVLFeedItem* second = window->selectedFeed()->items().at(1);
            window->itemsController()->selectItems({second});
            window->action(Command::ShowSettingsView)->trigger();
            QCOMPARE(detail->currentIndex(), 2);
            window->setGeometry(140, 120, 900, 640);
            frame = window->geometry();
            QVERIFY(quit(*delegate));
        }
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QCOMPARE(window->geometry(), frame);
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::SettingsViewMode));
        QVERIFY(window->selectedFeed());
        QCOMPARE(window->selectedFeed()->name(), QStringLiteral("Harbour Notes"));
        const QList<NVLFeedItem*> selected = window->itemsController()->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->title(), QStringLiteral("The ferry timetable changes"));
        QVERIFY(quit(*delegate));
    }

    // The window's actions follow its state: selection enables the item commands.
    void commandsFollowTheSelection()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->action(Command::ShowItemsView)->trigger();
        QVERIFY(window->selectedFeed());
        window->itemsController()->selectItems({});
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(!window->action(Command::RemoveSelectedItems)->isEnabled());
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(0, 2));
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(window->action(Command::RemoveSelectedItems)->isEnabled());
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(2, 1));
        QVERIFY(window->action(Command::DuplicateItem)->isEnabled());
        window->action(Command::DuplicateItem)->trigger();
        QCOMPARE(window->selectedFeed()->items().size(), 4);
        QCOMPARE(window->selectedFeed()->items().at(1)->title(), QStringLiteral("Lighthouse open day"));
        QVERIFY(window->selectedFeed()->items().at(1)->identifier() !=
                window->selectedFeed()->items().at(3)->identifier());
        window->action(Command::ShowFeedView)->trigger();
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(window->action(Command::ShowFeedView)->isChecked());
        QVERIFY(!window->action(Command::ShowItemsView)->isChecked());

        window->toolbar()->searchField()->setText(QStringLiteral("ferry"));
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
        QCOMPARE(window->itemsController()->findChild<QAbstractItemView*>(QStringLiteral("itemsList"))->model()->rowCount(), 1);
        QVERIFY(quit(*delegate));
    }

    // Pictures of the window in each view for a reviewer; a picture of one flat colour fails.
    void screenshots()
    {
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        folder.removeRecursively();
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->setGeometry(0, 0, 1280, 800);
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(0, 1));
        const QList<std::pair<Command, QString>> views{{Command::ShowFeedView, QStringLiteral("feed")},
                                                       {Command::ShowItemsView, QStringLiteral("items")},
                                                       {Command::ShowSettingsView, QStringLiteral("settings")}};
        for (const auto& [command, name] : views) {
            window->action(command)->trigger();
            QCoreApplication::processEvents();
            const QImage picture = window->grab().toImage();
            QVERIFY(!isFlat(picture));
            QVERIFY(picture.save(folder.filePath(QStringLiteral("library-window-%1.png").arg(name))));
        }
        const QList<std::pair<Command, QString>> sheets{
            {Command::ReorderItems, QStringLiteral("reorder-items-sheet")},
            {Command::ShowWebPageLinksPanel, QStringLiteral("web-page-links-sheet")}};
        window->selectedFeed()->settings()->setSourceURL(QUrl(QStringLiteral("https://example.org/harbour/feed.xml")));
        window->validateCommands();
        for (const auto& [command, name] : sheets) {
            window->action(command)->trigger();
            auto* sheet = window->findChild<QDialog*>(name == QLatin1String("reorder-items-sheet")
                                                          ? QStringLiteral("reorderItemsSheet")
                                                          : QStringLiteral("webPageLinksSheet"));
            QVERIFY2(sheet, qPrintable(name));
            QVERIFY(QTest::qWaitFor([sheet] { return sheet->isVisible(); }));
            const QImage picture = sheet->grab().toImage();
            QVERIFY(!isFlat(picture));
            QVERIFY(picture.save(folder.filePath(name + QStringLiteral(".png"))));
            sheet->reject();
        }
        QVERIFY(quit(*delegate));
    }

    // A second launch hands its arguments to the running one.
    void secondInstanceForwardsItsArguments()
    {
        ApplicationInstance first;
        QVERIFY(first.listen());
        ApplicationInstance second;
        QVERIFY(!second.listen());
        QStringList received;
        connect(&first, &ApplicationInstance::argumentsReceived, this,
                [&](const QStringList& arguments) { received = arguments; });
        const QStringList arguments{QStringLiteral("/tmp/a feed.xml"), QStringLiteral("nivolo://open?x=1")};
        std::optional<bool> forwarded;
        QThread* client = QThread::create(
            [&] { forwarded = ApplicationInstance::forwardArguments(arguments, std::chrono::seconds(5)); });
        client->start();
        QVERIFY(QTest::qWaitFor([&] { return client->isFinished(); }, 10000));
        delete client;
        QCOMPARE(forwarded, std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 2000));
        QCOMPARE(received, arguments);
    }

private:
    static NVLAppDelegate::Options quietOptions()
    {
        NVLAppDelegate::Options options;
        options.setUpLogging = false;
        options.startUpRefreshes = false;
        return options;
    }

    std::unique_ptr<NVLAppDelegate> launch()
    {
        m_exitStatus.reset();
        NVLAppDelegate::Options options = quietOptions();
        options.exit = [this](int status) { m_exitStatus = status; };
        // A manager closes once; each launch brings a new one, as each run of the process does.
        m_managers.push_back(std::make_unique<NVLLibraryManager>());
        options.libraryManager = m_managers.back().get();
        auto delegate = std::make_unique<NVLAppDelegate>(options);
        bool shown = false;
        connect(delegate.get(), &NVLAppDelegate::libraryWindowShown, this, [&shown] { shown = true; });
        delegate->applicationDidFinishLaunching();
        if (!QTest::qWaitFor([&] { return shown; }, 10000) ||
            !QTest::qWaitForWindowExposed(delegate->libraryController())) {
            return nullptr;
        }
        return delegate;
    }

    bool quit(NVLAppDelegate& delegate)
    {
        delegate.applicationShouldTerminate();
        if (!QTest::qWaitFor([this] { return m_exitStatus.has_value(); }, 10000)) {
            qWarning("The quit never finished.");
            return false;
        }
        if (*m_exitStatus != 0) {
            qWarning("The quit ended with status %d", *m_exitStatus);
            return false;
        }
        return true;
    }

    static bool isFlat(const QImage& image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                if (image.pixel(x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    }

    std::optional<int> m_exitStatus;
    std::vector<std::unique_ptr<NVLLibraryManager>> m_managers;
};

int main(int argc, char* argv[])
{
    // A private container, settings folder and runtime folder for the whole run.
    QTemporaryDir home;
    qputenv("NIVOLO_CONTAINER_DIR", home.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appshell.moc"
