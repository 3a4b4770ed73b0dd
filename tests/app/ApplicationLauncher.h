#pragma once

#include "ScriptedUserInteraction.h"

#include "app/NVLAppDelegate.h"
#include "app/NVLLibraryController.h"
#include "app/WidgetsUserInteraction.h"
#include "appcore/ApplicationServices.h"
#include "library/NVLLibraryManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

// Launches the application in process and quits it again, as each run of `nivolo` does: the same
// ApplicationServices (publishing and cloud included) with test settings (the machine's events
// left alone) and a scripted UserInteraction, without logging set-up or start-up refreshes.
// Prompts::Shown gives the application's own UserInteraction instead, so that every alert and
// prompt is a window the test sees and answers as a person does.
// Points the run's container, settings folder and runtime folder into `home`, for the whole test
// process and the application processes it starts.
inline void usePrivateFolders(const QTemporaryDir& home)
{
    qputenv("NIVOLO_CONTAINER_DIR", home.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
}

// Runs the test object in private folders for the whole run (the application processes it starts
// inherit them), with Fusion's look and the application's names; `setUp` adds to the application
// object what the test needs of main()'s.
template <class Test>
int runInPrivateFolders(int argc, char* argv[], void (*setUp)(QApplication&) = nullptr)
{
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    if (setUp) {
        setUp(application);
    }
    Test test;
    return QTest::qExec(&test, argc, argv);
}

class ApplicationLauncher final {
public:
    enum class Prompts { Scripted, Shown };

    explicit ApplicationLauncher(int timeoutMilliseconds = 10000, Prompts prompts = Prompts::Scripted)
        : m_timeout(timeoutMilliseconds),
          m_shownPrompts(prompts == Prompts::Shown ? std::make_unique<WidgetsUserInteraction>() : nullptr)
    {
    }

    static NVLAppDelegate::Options quietOptions()
    {
        NVLAppDelegate::Options options;
        options.setUpLogging = false;
        options.startUpRefreshes = false;
        options.crashReportCheck.reset();
        options.whatsNewDelay.reset();
        return options;
    }

    static ApplicationServices::Options testServices()
    {
        ApplicationServices::Options options;
        options.watchSystem = false;
        return options;
    }

    // The delegate once its library window is shown and exposed; null when it never is.
    std::unique_ptr<NVLAppDelegate> launch()
    {
        m_exitStatus.reset();
        NVLAppDelegate::Options options = quietOptions();
        options.exit = [this](int status) { m_exitStatus = status; };
        options.itemWindowClock = itemWindowClock;
        options.crashReportCheck = crashReportCheck;
        options.notifications = notifications;
        options.publishNotificationDelay = publishNotificationDelay;
        options.keyboardModifiers = [this] { return keyboardModifiers; };
        // The services close their library once; each launch brings new ones, as each run of the
        // process does.
        UserInteraction& interaction = m_shownPrompts ? static_cast<UserInteraction&>(*m_shownPrompts)
                                                      : static_cast<UserInteraction&>(m_interaction);
        ApplicationServices::Options services = testServices();
        services.publishingClock = publishingClock;
        m_services.push_back(std::make_unique<ApplicationServices>(interaction, services));
        auto delegate = std::make_unique<NVLAppDelegate>(*m_services.back(), options);
        bool shown = false;
        QObject::connect(delegate.get(), &NVLAppDelegate::libraryWindowShown, delegate.get(),
                         [&shown] { shown = true; });
        delegate->applicationDidFinishLaunching();
        if (!QTest::qWaitFor([&] { return shown; }, m_timeout) ||
            !QTest::qWaitForWindowExposed(delegate->libraryController())) {
            return nullptr;
        }
        return delegate;
    }

    // Whether the quit finished with status 0; says why not in the log.
    bool quit(NVLAppDelegate& delegate)
    {
        delegate.applicationShouldTerminate();
        if (!QTest::qWaitFor([this] { return m_exitStatus.has_value(); }, m_timeout)) {
            qWarning("The quit never finished.");
            return false;
        }
        if (*m_exitStatus != 0) {
            qWarning("The quit ended with status %d", *m_exitStatus);
            return false;
        }
        return true;
    }

    ApplicationServices& currentServices() const { return *m_services.back(); }
    // Whether the last quit has ended the run (with any status).
    bool hasExited() const { return m_exitStatus.has_value(); }
    // The item windows' clock of the next launches; the system clock when none.
    nvl::Clock* itemWindowClock = nullptr;
    // The desktop's notifications of the next launches (none: none) and how long after a publish
    // they show.
    nvl::DesktopNotifications* notifications = nullptr;
    std::chrono::milliseconds publishNotificationDelay{0};
    // The crash check of the next launches; none when empty.
    std::optional<CVNCrashReportCheck::Configuration> crashReportCheck;
    // The keys the next launches find held down (Shift: no schedule, no refreshes).
    Qt::KeyboardModifiers keyboardModifiers;
    // The publishing schedule's clock of the next launches; the system clock when none.
    nvl::Clock* publishingClock = nullptr;
    NVLLibraryManager& currentManager() const { return m_services.back()->libraryManager(); }
    // The scripted answerer; asks nothing of anyone under Prompts::Shown.
    ScriptedUserInteraction& interaction() { return m_interaction; }

private:
    int m_timeout;
    std::optional<int> m_exitStatus;
    ScriptedUserInteraction m_interaction;
    // Declared before the services, which hold it, so that it goes after them.
    std::unique_ptr<WidgetsUserInteraction> m_shownPrompts;
    std::vector<std::unique_ptr<ApplicationServices>> m_services;
};
