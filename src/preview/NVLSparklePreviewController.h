#pragma once

#include "preview/PreviewWebChild.h"

#include <QUrl>

// The appcast preview of an item (preview type 3): the release notes as an updater shows them. The
// page at the item's release-notes address (http and https only: any other scheme shows "Invalid
// protocol: %@"), else the page at a description that is an http(s) address, else the description
// in the "SparkleTemplate" page with the feed's channel link as base. Shown again after an edit of
// the description or the address and after each publication of the feed; the context menu adds
// Reload.
class NVLSparklePreviewController final : public PreviewWebChild {
    Q_OBJECT

public:
    // The error of a release-notes address with another scheme.
    static constexpr int InvalidProtocolError = 10001;

    explicit NVLSparklePreviewController(QWidget* parent = nullptr);

    // A web page again from its origin, past the cache; a template page rebuilt.
    void reload() override;

    // What loadPreview shows for an item, decided without a view.
    struct Source {
        enum Kind { Nothing, Address, TemplatePage, Error } kind = Nothing;
        QUrl address;
        // The template page and its base (the channel link).
        QString html;
        QUrl baseURL;
        QString error;
    };
    static Source sourceForItem(const NVLFeedItem* item);

protected:
    void loadPreview() override;
    QStringList observedKeyPaths() const override;
};
