#pragma once

#include "platform/store/ObservationHandle.h"

#include <QWidget>

class NVLItemEnclosure;
class NVLLinkTextField;
class QAction;
class QFrame;
class QToolButton;

// The bar under the HTML and appcast previews that shows the item's enclosure address as a link,
// with Copy URL and Open URL (its buttons and the field's context menu). The field shows the
// stored address; both commands use the address to publish (behind the feed's redirect prefix).
// Only web and mail addresses are opened.
class NVLEnclosurePreviewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLEnclosurePreviewController(QWidget* parent = nullptr);

    NVLItemEnclosure* enclosure() const { return m_enclosure; }
    void setEnclosure(NVLItemEnclosure* enclosure);
    bool showTopBorder() const { return m_showTopBorder; }
    void setShowTopBorder(bool show);
    NVLLinkTextField* linkTextField() const { return m_linkTextField; }
    QAction* copyURLAction() const { return m_copyURLAction; }
    QAction* openURLAction() const { return m_openURLAction; }

    // Puts the address to publish on the clipboard, as an address and as text.
    void copyURL();
    // Opens the address to publish in the default browser.
    void openURL();

Q_SIGNALS:
    void mouseDidEnterLinkField(NVLEnclosurePreviewController* controller);
    void mouseDidExitLinkField(NVLEnclosurePreviewController* controller);

private:
    void updateURL();
    void validateCommands();

    NVLItemEnclosure* m_enclosure = nullptr;
    nvl::ObservationHandle m_urlObservation;
    bool m_showTopBorder = false;
    QFrame* m_topBorderBox;
    NVLLinkTextField* m_linkTextField;
    QAction* m_copyURLAction;
    QAction* m_openURLAction;
    QToolButton* m_copyButton;
    QToolButton* m_openButton;
};
