/*
 * Shows a bundled HTML page about the release in one reused window. The gate supplies the variant
 * that selects the page when the window is made, and showWindow later tells the gate to suppress
 * the information for the current version.
 */
#include "app/NVLWhatsNewController.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

NVLWhatsNewController& NVLWhatsNewController::sharedController(WhatsNewGate& gate)
{
    // The guarded pointer turns null if the window is destroyed, so the next call makes a new one.
    // While it lives, the variant of the gate passed in is not looked at again.
    static QPointer<NVLWhatsNewController> shared;
    if (!shared) {
        shared = new NVLWhatsNewController(gate.variant());
        // Closing just hides the window, which keeps it for the next call.
        shared->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return *shared;
}

NVLWhatsNewController::NVLWhatsNewController(WhatsNewGate::Variant variant, QWidget* parent)
    : QDialog(parent), m_variant(variant), m_text(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("whatsNewWindow"));
    setWindowTitle(tr("What's New in Nivolo"));
    m_text->setOpenExternalLinks(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setBackgroundRole(QPalette::Base);
    const QString page = variant == WhatsNewGate::Variant::Upgraders
                             ? QStringLiteral(":/whatsnew/whats-new-upgraders.html")
                             : QStringLiteral(":/whatsnew/whats-new.html");
    QFile file(page);
    // If the resource cannot be opened, the window still appears, with an empty text area.
    if (file.open(QIODevice::ReadOnly)) {
        m_text->setHtml(QString::fromUtf8(file.readAll()));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    const int em = fontMetrics().horizontalAdvance(u'M');
    resize(40 * em, 32 * em);
}

void NVLWhatsNewController::showWindow(WhatsNewGate& gate)
{
    show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Subtracting the window's own centre gives its top-left corner: a screen centre of (960,
        // 520) and a window centre of (300, 240) place it at (660, 280).
        move(screen->availableGeometry().center() - rect().center());
    }
    raise();
    activateWindow();
    gate.suppressCurrentVersionUpdateInfo();
}
