#pragma once

#include "widgets/NVLPopover.h"

#include <functional>

class QPushButton;

// The popover the rich-text editor shows on a clicked image: the image's address and the commands
// Edit Image…, Add Link… (Edit Link… once the image carries a link) and Remove Link, which only an
// image with a link offers. Each command calls the editor's handler and then closes the popover;
// a command without a handler only closes it.
class NVLEditorRichTextImagePopoverController final : public NVLPopover {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    explicit NVLEditorRichTextImagePopoverController(QWidget* parent = nullptr);

    QString displayURLString() const { return m_displayURLString; }
    void setDisplayURLString(const QString& urlString);
    bool hasLink() const { return m_hasLink; }
    // Retitles the link button at once, also while the popover is shown.
    void setHasLink(bool hasLink);
    // "Edit Link…" with a link, else "Add Link…".
    QString linkButtonTitle() const;

    void setEditImageHandler(Handler handler) { m_editImage = std::move(handler); }
    void setEditLinkHandler(Handler handler) { m_editLink = std::move(handler); }
    void setRemoveLinkHandler(Handler handler) { m_removeLink = std::move(handler); }

    void editImage();
    void editLink();
    void removeLink();

    QPushButton* editImageButton() const { return m_editImageButton; }
    QPushButton* linkButton() const { return m_linkButton; }
    QPushButton* removeLinkButton() const { return m_removeLinkButton; }

private:
    void run(const Handler& handler);

    QString m_displayURLString;
    bool m_hasLink = false;
    Handler m_editImage;
    Handler m_editLink;
    Handler m_removeLink;
    QPushButton* m_editImageButton;
    QPushButton* m_linkButton;
    QPushButton* m_removeLinkButton;
};
