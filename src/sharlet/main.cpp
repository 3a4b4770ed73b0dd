// Sharlet: sends a web page to one of the library's feeds as a new draft item. Started by the
// "nivolo-share:" links of the bookmarklet, by a file manager's action or from a script.

#include "platform/foundation/UserDefaults.h"
#include "sharlet/NVLShareViewController.h"
#include "sharlet/NVLShareWindow.h"
#include "sharlet/ShareInput.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

const char* const Usage =
    "Usage: sharlet [--title TEXT] [--url URL] [URL | nivolo-share:?title=…&url=… | FILE.uri]\n"
    "Sends a web page to a feed of the Nivolo library as a new item: the window shows the page's\n"
    "title and address, from the options, a web address, a nivolo-share: link or the first address\n"
    "of a text/uri-list file, and lets you choose the feed.\n"
    "  --title TEXT  the page's title\n"
    "  --url URL     the page's address (scripts, data and local files are refused)\n"
    "  -h, --help    this text\n";

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvantine/Sharlet.conf");
}

} // namespace

int main(int argc, char* argv[])
{
    // Read before QApplication, which on X11 takes "-title"/"--title" for itself (and needs a
    // display, which the usage does not).
    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(Usage, stdout);
        return 0;
    }
    const ParsedShareInput parsed = ShareInput::fromArguments(arguments);
    if (!parsed.input) {
        std::fprintf(stderr, "sharlet: %s\n%s", qUtf8Printable(parsed.error), Usage);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sharlet"));
    QApplication::setOrganizationName(QStringLiteral("Corvantine"));
    QApplication::setDesktopFileName(QStringLiteral("com.corvantine.Nivolo.Sharlet"));

    nvl::UserDefaults defaults(settingsFilePath());
    NVLShareViewController::Configuration configuration;
    configuration.defaults = &defaults;
    NVLShareViewController controller(configuration);
    controller.updateFeedPopUp();
    controller.getTitleAndURL(*parsed.input);

    NVLShareWindow window(controller);
    int status = NVLShareViewController::CancelledStatus;
    QObject::connect(&controller, &NVLShareViewController::completed, &application, [&](int answered) {
        status = answered;
        QApplication::quit();
    });
    window.show();
    QApplication::exec();
    defaults.synchronize();
    if (controller.hasAbandonedCloudSave()) {
        // A record save that never answered would hold the exit; the share has completed.
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
