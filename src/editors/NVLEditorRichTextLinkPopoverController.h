#pragma once

#include "widgets/NVLPopover.h"

#include <QUrl>

#include <functional>

class QPushButton;

// The popover the rich-text editor shows on a clicked link: the link's address and the commands
// Open, Edit and Remove. Each command calls the editor's handler and then closes the popover; a
// command without a handler only closes it. Open starts with a handler that opens linkURL through
// the outside-address opener over the popover's window (web and mail addresses at once, other
// schemes after a question); the editor may replace it.
class NVLEditorRichTextLinkPopoverController final : public NVLPopover {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    explicit NVLEditorRichTextLinkPopoverController(QWidget* parent = nullptr);

    // Shows the address as a popover's title, on one line: its middle elided past about 48
    // characters.
    static void showAddress(NVLPopover& popover, const QString& address);

    QString displayURLString() const { return m_displayURLString; }
    void setDisplayURLString(const QString& urlString);
    QUrl linkURL() const { return m_linkURL; }
    void setLinkURL(const QUrl& url) { m_linkURL = url; }

    void setOpenLinkHandler(Handler handler) { m_openLink = std::move(handler); }
    void setEditLinkHandler(Handler handler) { m_editLink = std::move(handler); }
    void setRemoveLinkHandler(Handler handler) { m_removeLink = std::move(handler); }

    void openLink();
    void editLink();
    void removeLink();

    QPushButton* openButton() const { return m_openButton; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* removeButton() const { return m_removeButton; }

private:
    void run(const Handler& handler);

    QString m_displayURLString;
    QUrl m_linkURL;
    Handler m_openLink;
    Handler m_editLink;
    Handler m_removeLink;
    QPushButton* m_openButton;
    QPushButton* m_editButton;
    QPushButton* m_removeButton;
};
