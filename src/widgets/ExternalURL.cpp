/*
 * Decides whether an address goes straight to the desktop's handler or only after a question. open
 * drops unusable addresses, passes those opensWithoutAsking accepts to QDesktopServices, and shows
 * an Alert for the rest, whose completion opens the address later.
 */
#include "widgets/ExternalURL.h"

#include "widgets/Alert.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace ExternalURL {

bool opensWithoutAsking(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QMessageBox* open(const QUrl& url, QWidget* window)
{
    // An address without a scheme, such as a relative link, names no handler and is dropped as
    // well.
    if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return nullptr;
    }
    if (opensWithoutAsking(url)) {
        QDesktopServices::openUrl(url);
        return nullptr;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("openExternalURLAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    // The password is left out of the shown text only; the address that is opened stays complete.
    alert.message = QCoreApplication::translate("ExternalURL", "Do you want to open “%1”?")
                        .arg(url.toDisplayString(QUrl::RemovePassword));
    alert.informativeText =
        QCoreApplication::translate("ExternalURL", "This address is not a web or mail address. Another application "
                                                   "will open it, which may run a program or open a file.");
    // Cancel comes first, so that Return does not open what a feed named.
    alert.buttons = {{QString(), UserInteraction::ButtonRole::Cancel},
                     {QCoreApplication::translate("ExternalURL", "Open"), UserInteraction::ButtonRole::Other}};
    // The address is copied into the completion, because open has returned long before the answer
    // comes.
    return Alert::show(alert, window, [url](const UserInteraction::AlertAnswer& answer) {
        // Index 1 is Open in the list above, so changing the order of the buttons means changing
        // this number.
        if (answer.button == 1) {
            QDesktopServices::openUrl(url);
        }
    });
}

} // namespace ExternalURL
