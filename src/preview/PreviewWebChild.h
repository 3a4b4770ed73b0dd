#pragma once

#include "platform/store/ObservationHandle.h"
#include "preview/NVLPreviewChild.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class NVLEnclosurePreviewController;
class NVLMinimalProgressIndicator;
class NVLPreviewWebView;
class QLabel;
class QVBoxLayout;

// What the HTML and appcast previews share: the web view with the enclosure bar under it and the
// progress line along the bottom edge, or, where the engine must not start (see PreviewWebEngine::sandboxRefusal), a
// native notice with the error page's text; the item, and the observation of its key paths that shows it again (at once
// while on screen, else when shown).
class PreviewWebChild : public QWidget, public NVLPreviewChild {
    Q_OBJECT

public:
    QWidget* widget() override { return this; }
    void setItem(NVLFeedItem* item) override;
    NVLFeedItem* item() const override { return m_item; }

    // None where the engine must not start.
    NVLPreviewWebView* webView() const { return m_webView; }
    // The notice shown instead of the web view; none when the view is there.
    QLabel* refusalNotice() const { return m_refusal; }
    NVLMinimalProgressIndicator* progressIndicator() const { return m_progress; }
    // The bar under the page with the item's enclosure address; hidden while it has none.
    NVLEnclosurePreviewController* enclosureBar() const { return m_enclosureBar; }

protected:
    explicit PreviewWebChild(QWidget* parent);

    // Shows the item (called with a web view only).
    virtual void loadPreview() = 0;
    // The item's key paths whose change shows it again.
    virtual QStringList observedKeyPaths() const = 0;

    // Loads at once when on screen, else when next shown.
    void setNeedsLoad();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observeItem();
    void updateEnclosureBar();
    void placeProgress();

    QVBoxLayout* m_stack;
    NVLPreviewWebView* m_webView = nullptr;
    QLabel* m_refusal = nullptr;
    NVLMinimalProgressIndicator* m_progress = nullptr;
    NVLEnclosurePreviewController* m_enclosureBar = nullptr;
    NVLFeedItem* m_item = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;
    bool m_needsLoad = false;
    bool m_loadQueued = false;
};
