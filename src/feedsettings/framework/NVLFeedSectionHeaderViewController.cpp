/*
 * Builds the whole header once, in the constructor, as one row: the picture, the title in a larger
 * bold font that takes the spare width, and, if a menu is given, a button that opens it. The title
 * and picture are not updated afterwards. Painting only fills the rounded band, over which the
 * child widgets draw themselves.
 */
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

NVLFeedSectionHeaderViewController::NVLFeedSectionHeaderViewController(const QString& title, const QIcon& sectionImage,
                                                                       QMenu* sectionsMenu, QWidget* parent)
    : QWidget(parent), m_title(title), m_sectionsMenu(sectionsMenu)
{
    setObjectName(QStringLiteral("header:") + title);
    setAccessibleName(title);
    auto* layout = new QHBoxLayout(this);
    const int em = fontMetrics().height();
    layout->setContentsMargins(em / 2, em / 3, em / 2, em / 3);
    auto* image = new QLabel(this);
    image->setPixmap(sectionImage.pixmap(int(em * 1.5), int(em * 1.5)));
    layout->addWidget(image);
    auto* titleLabel = new QLabel(title, this);
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel, 1);
    // Without a menu the button pointer stays null, so callers of sectionsPopUpButton() must check
    // it. QToolButton does not take ownership of the menu, so the menu must live at least as long
    // as this header.
    if (sectionsMenu) {
        m_sectionsPopUpButton = new QToolButton(this);
        m_sectionsPopUpButton->setText(tr("Sections"));
        m_sectionsPopUpButton->setAccessibleName(tr("%1 sections").arg(title));
        m_sectionsPopUpButton->setPopupMode(QToolButton::InstantPopup);
        m_sectionsPopUpButton->setMenu(sectionsMenu);
        layout->addWidget(m_sectionsPopUpButton);
    }
}

void NVLFeedSectionHeaderViewController::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    // The box behind the header: a faint band of the palette's midlight with rounded corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The radius follows the font: a font height of 20 gives corners of 8.
    const qreal radius = fontMetrics().height() * 0.4;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = palette().color(QPalette::Midlight);
    fill.setAlpha(140);
    painter.fillPath(box, fill);
}
