/*
 * Shows a link's address as a popover title and runs the link's commands. Each button leads to a
 * public command method and from there to run(), which calls the stored handler and closes. The
 * address that is displayed and the URL that is opened are set separately, so a caller has to keep
 * the two in step.
 */
#include "editors/NVLEditorRichTextLinkPopoverController.h"

#include "widgets/ExternalURL.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

void NVLEditorRichTextLinkPopoverController::showAddress(NVLPopover& popover, const QString& address)
{
    // An address has no spaces to wrap at: a long one loses its middle, and the popover is as wide
    // as the rest needs.
    QFont bold = popover.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The limit is a width in pixels: with an average bold character of 7 pixels it is 7 * 48 =
    // 336, so narrow letters fit more than 48 characters and wide ones fewer.
    const QString shown = metrics.elidedText(address, Qt::ElideMiddle, metrics.averageCharWidth() * 48);
    popover.setContents(shown, {});
    // The title's label is recognised by its text, so the comparison needs the elided string, not
    // the full address.
    for (QLabel* label : popover.findChildren<QLabel*>()) {
        if (label->text() == shown) {
            label->setWordWrap(false);
        }
    }
    popover.adjustSize();
}

NVLEditorRichTextLinkPopoverController::NVLEditorRichTextLinkPopoverController(QWidget* parent)
    : NVLPopover(parent), m_openButton(new QPushButton(tr("Open"), this)),
      m_editButton(new QPushButton(tr("Edit…"), this)), m_removeButton(new QPushButton(tr("Remove"), this))
{
    setObjectName(QStringLiteral("richTextLinkPopover"));
    setAccessibleName(tr("Link"));
    m_openButton->setObjectName(QStringLiteral("openLinkButton"));
    m_editButton->setObjectName(QStringLiteral("editLinkButton"));
    m_removeButton->setObjectName(QStringLiteral("removeLinkButton"));
    buttonRow()->addWidget(m_removeButton);
    buttonRow()->addWidget(m_editButton);
    buttonRow()->addWidget(m_openButton);
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &NVLEditorRichTextLinkPopoverController::openLink);
    connect(m_editButton, &QPushButton::clicked, this, &NVLEditorRichTextLinkPopoverController::editLink);
    connect(m_removeButton, &QPushButton::clicked, this, &NVLEditorRichTextLinkPopoverController::removeLink);
    QPointer<QWidget> owner = parent;
    // The URL is read when the command runs, so a later setLinkURL counts. The QPointer turns null
    // once the parent is destroyed, and the opener then gets no window.
    m_openLink = [this, owner] { ExternalURL::open(m_linkURL, owner ? owner->window() : nullptr); };
    setContents(QString(), {});
}

void NVLEditorRichTextLinkPopoverController::setDisplayURLString(const QString& urlString)
{
    m_displayURLString = urlString;
    showAddress(*this, urlString);
}

void NVLEditorRichTextLinkPopoverController::run(const Handler& handler)
{
    if (handler) {
        handler();
    }
    close();
}

void NVLEditorRichTextLinkPopoverController::openLink()
{
    run(m_openLink);
}

void NVLEditorRichTextLinkPopoverController::editLink()
{
    run(m_editLink);
}

void NVLEditorRichTextLinkPopoverController::removeLink()
{
    run(m_removeLink);
}
