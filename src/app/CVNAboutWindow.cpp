/*
 * Builds the dialog that describes the running build. The constructor first makes four empty
 * labels, then passes the panel's current contents to setContents, which is also public, so other
 * texts can replace them later. That call has to stay behind the creation of the labels, since
 * setContents writes to them without a check.
 */
#include "app/CVNAboutWindow.h"

#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CVNAboutWindow::CVNAboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(tr("About Nivolo"));
    WindowExtensions::addCloseShortcuts(this);
    auto* layout = new QVBoxLayout(this);
    // Margins, spacing and icon all follow the font height: at 16 pixels the side margins are 32
    // and the icon 96.
    const int unit = fontMetrics().height();
    layout->setContentsMargins(unit * 2, unit * 2, unit * 2, unit);
    layout->setSpacing(unit / 2);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(unit * 6, unit * 6));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    m_name = new QLabel(this);
    QFont nameFont = m_name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_version = new QLabel(this);
    m_copyright = new QLabel(this);
    m_system = new QLabel(this);
    for (QLabel* label : {m_name, m_version, m_copyright, m_system}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    QPalette muted = m_system->palette();
    // A label paints its text in the WindowText colour, so that role takes the paler placeholder
    // colour.
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    m_system->setPalette(muted);
    m_copyright->setPalette(muted);
    layout->addSpacing(unit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    // The window keeps to its layout's size hint, so it follows longer texts and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setContents(CVNAboutPanel::currentContents());
}

void CVNAboutWindow::setContents(const CVNAboutPanel::Contents& contents)
{
    m_name->setText(contents.applicationName);
    m_version->setText(contents.versionLine);
    m_copyright->setText(contents.copyright);
    m_system->setText(contents.systemLine);
}
