/*
 * Keeps no state of its own: the helpers build a command menu, look its items up again and pass
 * model values on to an image well. The object name ties the menu helpers together, because
 * addCommandItems stores the identifier there and commandItem searches by it. Wells arrive as
 * plain QWidget pointers, so that these functions fit the signature of a state binding's callback.
 */
#include "feedsettings/podcast/ArtworkPaneSupport.h"

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

namespace ArtworkPaneSupport {

void addCommandItems(QMenu* menu, const QStringList& identifiers, const QStringList& titles, QObject* context,
                     const std::function<void(const QString& identifier)>& perform)
{
    // Stops at the shorter list: with four identifiers and three titles, the fourth command gets
    // no item.
    for (qsizetype index = 0; index < identifiers.size() && index < titles.size(); ++index) {
        QAction* action = menu->addAction(titles.at(index));
        const QString identifier = identifiers.at(index);
        action->setObjectName(identifier);
        // The lambda keeps its own copies, since the caller's function and this loop's string are
        // gone when the item is chosen. With context as the receiver, the connection ends when
        // that object is destroyed.
        QObject::connect(action, &QAction::triggered, context, [perform, identifier] { perform(identifier); });
    }
}

QAction* commandItem(const QMenu* menu, const QString& identifier)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == identifier) {
            return action;
        }
    }
    // Callers must expect null for an identifier that has no item.
    return nullptr;
}

void applyValidation(QAction* item, bool enabled, std::optional<bool> checked)
{
    item->setEnabled(enabled);
    // A command without a check state loses the mark; checkability comes before the mark it
    // governs.
    item->setCheckable(checked.has_value());
    if (checked) {
        item->setChecked(*checked);
    }
}

void showImage(QWidget* well, const QVariant& value)
{
    // The cast is unchecked, so the widget must really be an artwork well. A value that cannot
    // become a QImage gives a null image.
    static_cast<NVLArtworkImageViewController*>(well)->setImage(value.value<QImage>());
}

void showLoadError(QWidget* well, const QVariant& value)
{
    // A value without an error is passed on as nullopt, which replaces an error set earlier.
    static_cast<NVLArtworkImageViewController*>(well)->setLoadingError(
        value.canConvert<nvl::Error>() ? std::optional<nvl::Error>(value.value<nvl::Error>()) : std::nullopt);
}

void copyImageURL(const QUrl& url)
{
    if (url.isEmpty()) {
        return;
    }
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString(QUrl::FullyEncoded));
    // The clipboard takes ownership of the data object.
    QGuiApplication::clipboard()->setMimeData(data);
}

NVLOpenImageURLController* newImageURLSheet(nvl::OperationQueue& queue, QWidget* window, const QString& name,
                                            const QUrl& url, NVLArtworkInfoAccessoryViewController* accessory)
{
    auto* sheet = new NVLOpenImageURLController(queue, window);
    sheet->setObjectName(name);
    sheet->setURL(url);
    sheet->setAccessoryView(accessory);
    sheet->setAuthenticationPanel(new NVLAuthenticationPrompt(sheet));
    return sheet;
}

} // namespace ArtworkPaneSupport
