#pragma once

#include "preview/PreviewWebChild.h"

class NVLWebViewStatusController;
namespace nvl {
class UserDefaults;
}

// The HTML preview of an item (preview type 1): the page builder's page in the web view, without a
// base address, with the address of the link under the pointer in the status overlay. Shown again
// when the item's page keys, the accent-colour default or the palette change.
class NVLStandardPreviewController final : public PreviewWebChild {
    Q_OBJECT

public:
    // The defaults say when the page is shown again (the accent-colour switch).
    explicit NVLStandardPreviewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    ~NVLStandardPreviewController() override;

    // The item's page anew (when next shown, while another child is shown).
    void reload() override;

    // None where the engine must not start.
    NVLWebViewStatusController* statusController() const { return m_status; }
    // The page last loaded.
    const QString& previewHTML() const { return m_previewHTML; }

protected:
    void loadPreview() override;
    QStringList observedKeyPaths() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPointer();

    NVLWebViewStatusController* m_status = nullptr;
    QObject* m_watchedProxy = nullptr;
    QString m_previewHTML;
    QMetaObject::Connection m_defaultsConnection;
};
