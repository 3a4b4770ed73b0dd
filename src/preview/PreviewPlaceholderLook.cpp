/*
 * Gives a pane an opaque background and fills it with one enlarged, dimmed label, whose text is
 * left to the caller.
 */
#include "preview/PreviewPlaceholderLook.h"

#include <QLabel>
#include <QVBoxLayout>

namespace PreviewPlaceholderLook {

QLabel* centredLabel(QWidget* parent, const QString& objectName)
{
    // The pane is opaque under every child, in the text background colour.
    parent->setAutoFillBackground(true);
    parent->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A disabled label is drawn in the palette's disabled text colour, which dims it.
    label->setEnabled(false);
    QFont font = label->font();
    // A 10 point font becomes 14 points.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    layout->addWidget(label, 1);
    return label;
}

} // namespace PreviewPlaceholderLook
