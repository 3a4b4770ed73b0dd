#pragma once

#include "platform/foundation/Error.h"
#include "useroperations/EditorServices.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class NVLFeed;
class NVLFileUpload;
class NVLLibraryObject;

// What an image well over a feed's picture holds and does, shared by the feed image pane and the
// Apple Podcasts overview pane: which picture it edits (the channel image or the podcast
// artwork), its four options-menu commands (choose a file to upload, open an image by address,
// the upload's settings, copy the address) with their enabled and checked states, which files it
// takes, and the edits, each one undo step: a file chosen or dropped, an image fetched from an
// address, the address an upload's settings lead to. A refused picture goes to the refusal
// handler (the podcast pane's fix-up), else to an alert through UserInteraction.
class ArtworkWellEditor final {
public:
    enum class Artwork { FeedImage, PodcastArtwork };
    enum class Command { ChooseUploadFile, OpenURL, ShowUploadSettings, CopyURL, Other };
    struct Validation {
        bool enabled = true;
        // Set when the command shows a check mark; nothing leaves the mark as it is.
        std::optional<bool> checked;
    };
    // The refusal: the error, the file or address of the refused image and, when fetched, its data.
    using RefusalHandler = std::function<void(const nvl::Error& error, const QUrl& source, const QByteArray& data)>;

    // window: what alerts are shown over and what the deferred reports check is still there.
    ArtworkWellEditor(Artwork artwork, EditorServices services, QObject* window);

    // What the pane's dialogs are handed (the open panel's last folder, the address sheet's queue).
    EditorServices services() const { return m_services; }

    Artwork artwork() const { return m_artwork; }
    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed);
    void setRefusalHandler(RefusalHandler handler) { m_refusalHandler = std::move(handler); }

    // The edited object (the channel image or the podcast attributes); none without a feed, or for
    // a feed without a channel image.
    NVLLibraryObject* artworkObject() const;
    QUrl imageURL() const;
    NVLFileUpload* upload() const;
    // Where the open dialog starts: the folder of the upload's file; empty for none.
    QUrl uploadFolder() const;
    // Whether the feed uses the Apple Podcasts extension (the rules the dialogs show depend on it).
    bool usesApplePodcasts() const;

    // The commands' identifiers in menu order, and the command behind an identifier.
    QStringList commandIdentifiers() const;
    Command commandNamed(const QString& identifier) const;
    // Nothing for an identifier the well does not know; else whether it is enabled now.
    std::optional<bool> validateCommand(const QString& identifier) const;
    // A menu item's state: disabled without a picture to edit, checked as the rules say.
    Validation validation(const QString& identifier) const;

    // The MIME types the well and the open dialog take, and whether a file is one of them.
    QStringList acceptedMimeTypes() const;
    bool acceptsFile(const QString& path) const;

    // A file chosen or dropped becomes the picture to upload; false when refused, reported on the
    // next turn of the main queue (not within the drop or the dialog's completion).
    bool takeImageFile(const QUrl& fileURL);
    // An image fetched from an address becomes the picture; a refusal is reported at once.
    bool takeImageFromURL(const QUrl& url, const QByteArray& data);
    // After the upload's settings were saved: the picture's address is where the upload goes.
    void uploadSettingsSaved();

private:
    // The change of the edited object as one undo step; nothing without one.
    template <class Change>
    std::optional<nvl::Result<void>> changeArtwork(const Change& change);
    void reportRefusal(const nvl::Error& error, const QUrl& source, const QByteArray& data, bool fromURL) const;

    Artwork m_artwork;
    EditorServices m_services;
    QPointer<QObject> m_window;
    NVLFeed* m_feed = nullptr;
    RefusalHandler m_refusalHandler;
    // Expires with the editor: a report deferred to the main queue checks it.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};
