/*
 * Builds a menu from the contents its provider answers and carries out the chosen service. Opening
 * the menu rebuilds the entries, and each entry keeps the contents it was made for, so a click
 * acts on what was listed.
 */
#include "app/NVLShareMenu.h"

#include "appcore/ShareServices.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

NVLShareMenu::NVLShareMenu(ContentsProvider provider, QWidget* parent)
    : QMenu(tr("S&hare"), parent), m_provider(std::move(provider))
{
    setObjectName(QStringLiteral("shareMenu"));
    connect(this, &QMenu::aboutToShow, this, &NVLShareMenu::updateShareMenu);
    // The first fill calls the provider during construction, so what the provider uses must exist
    // by then.
    updateShareMenu();
}

void NVLShareMenu::updateShareMenu()
{
    clear();
    // Calling an empty std::function would throw; without a provider the contents are simply
    // empty.
    const QVariantList items = m_provider ? m_provider() : QVariantList();
    const QList<ShareServices::Service> services = ShareServices::servicesForItems(items);
    for (ShareServices::Service service : services) {
        QAction* action =
            addAction(NVLIcons::icon(ShareServices::themeIconName(service)), ShareServices::menuTitle(service));
        connect(action, &QAction::triggered, this,
                [this, service, items] { performSharingService(int(service), items); });
    }
    if (services.isEmpty()) {
        addAction(tr("&No Services Apply"))->setEnabled(false);
    }
}

// Copy is done here; any other service goes to the mail program.
void NVLShareMenu::performSharingService(int service, const QVariantList& items)
{
    if (ShareServices::Service(service) == ShareServices::Service::Copy) {
        auto* mimeData = new QMimeData;
        mimeData->setText(ShareServices::plainText(items));
        if (const QList<QUrl> urls = ShareServices::urls(items); !urls.isEmpty()) {
            mimeData->setUrls(urls);
            mimeData->setText(ShareServices::plainText(items));
        }
        // The clipboard takes ownership of the data, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(mimeData);
        return;
    }
    // False means the program could not be started; a failure after the start goes unnoticed.
    if (!QProcess::startDetached(QStringLiteral("xdg-email"), ShareServices::emailArguments(items))) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("mailProgramAlert");
        alert.message = tr("The mail program couldn't be opened.");
        alert.informativeText = tr("Nivolo hands e-mail to the desktop through xdg-email, which is not installed.");
        Alert::show(alert, parentWidget(), {});
    }
}
