/*
 * Paints the closed combo box with the chosen text trimmed. Only the style option's copy changes,
 * so the items keep the spaces that indent them in the list.
 */
#include "widgets/NVLOutlinePopUp.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

void NVLOutlinePopUp::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = option.currentText.trimmed();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
