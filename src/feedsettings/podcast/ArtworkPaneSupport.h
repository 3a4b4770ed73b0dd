#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class NVLArtworkInfoAccessoryViewController;
class NVLOpenImageURLController;
class QAction;
class QMenu;
class QObject;
class QVariant;
class QWidget;

namespace nvl {
class OperationQueue;
} // namespace nvl

// What the panes with an image well share: their options menu's items, the well's picture and
// load error from the model's values, copying an image address, and the image address sheet.
namespace ArtworkPaneSupport {

// One item per command, named after its identifier; choosing one runs perform with it.
void addCommandItems(QMenu* menu, const QStringList& identifiers, const QStringList& titles, QObject* context,
                     const std::function<void(const QString& identifier)>& perform);
QAction* commandItem(const QMenu* menu, const QString& identifier);
// An item's validation: enabled, and a check mark where the command has one.
void applyValidation(QAction* item, bool enabled, std::optional<bool> checked);

// The model's picture (a QImage) and load error (an nvl::Error or nothing) shown in a well.
void showImage(QWidget* well, const QVariant& value);
void showLoadError(QWidget* well, const QVariant& value);

// The address and its text on the clipboard, so that text fields and address-aware targets take it.
void copyImageURL(const QUrl& url);

// A new image address sheet over the window, with the address, the rules accessory (owned by the
// sheet) and the login prompt for servers that ask; it fetches on `queue`.
NVLOpenImageURLController* newImageURLSheet(nvl::OperationQueue& queue, QWidget* window, const QString& name,
                                            const QUrl& url, NVLArtworkInfoAccessoryViewController* accessory);

} // namespace ArtworkPaneSupport
