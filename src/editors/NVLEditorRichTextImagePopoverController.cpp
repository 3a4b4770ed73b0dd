/*
 * Wires three buttons to the commands of an image popover and keeps the link button in step with
 * the image's link state. A click runs the public command method, which passes its stored handler
 * to run(), so code that calls the method directly gets the same result as a click. The address
 * goes through the link popover's showAddress, which makes both popovers elide alike.
 */
#include "editors/NVLEditorRichTextImagePopoverController.h"

#include "editors/NVLEditorRichTextLinkPopoverController.h"

#include <QHBoxLayout>
#include <QPushButton>

NVLEditorRichTextImagePopoverController::NVLEditorRichTextImagePopoverController(QWidget* parent)
    : NVLPopover(parent), m_editImageButton(new QPushButton(tr("Edit Image…"), this)),
      m_linkButton(new QPushButton(this)), m_removeLinkButton(new QPushButton(tr("Remove Link"), this))
{
    setObjectName(QStringLiteral("richTextImagePopover"));
    setAccessibleName(tr("Image"));
    m_editImageButton->setObjectName(QStringLiteral("editImageButton"));
    m_linkButton->setObjectName(QStringLiteral("editImageLinkButton"));
    m_removeLinkButton->setObjectName(QStringLiteral("removeImageLinkButton"));
    buttonRow()->addWidget(m_removeLinkButton);
    buttonRow()->addWidget(m_linkButton);
    buttonRow()->addWidget(m_editImageButton);
    m_editImageButton->setDefault(true);
    connect(m_editImageButton, &QPushButton::clicked, this, &NVLEditorRichTextImagePopoverController::editImage);
    connect(m_linkButton, &QPushButton::clicked, this, &NVLEditorRichTextImagePopoverController::editLink);
    connect(m_removeLinkButton, &QPushButton::clicked, this, &NVLEditorRichTextImagePopoverController::removeLink);
    // Gives the link button its first title, since it is created without one, and starts with
    // Remove Link disabled.
    setHasLink(false);
    setContents(QString(), {});
}

void NVLEditorRichTextImagePopoverController::setDisplayURLString(const QString& urlString)
{
    m_displayURLString = urlString;
    NVLEditorRichTextLinkPopoverController::showAddress(*this, urlString);
}

void NVLEditorRichTextImagePopoverController::setHasLink(bool hasLink)
{
    m_hasLink = hasLink;
    m_linkButton->setText(linkButtonTitle());
    m_removeLinkButton->setEnabled(hasLink);
    // The two titles differ in width, so the popover is fitted again after the change.
    adjustSize();
}

QString NVLEditorRichTextImagePopoverController::linkButtonTitle() const
{
    return m_hasLink ? tr("Edit Link…") : tr("Add Link…");
}

void NVLEditorRichTextImagePopoverController::run(const Handler& handler)
{
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    if (handler) {
        handler();
    }
    close();
}

void NVLEditorRichTextImagePopoverController::editImage()
{
    run(m_editImage);
}

void NVLEditorRichTextImagePopoverController::editLink()
{
    run(m_editLink);
}

void NVLEditorRichTextImagePopoverController::removeLink()
{
    run(m_removeLink);
}
