#include "itemeditor/ItemEditFormSeam.h"

#include <QLabel>

QWidget* createItemEditForm(NVLFeedItem* item, QWidget* parent)
{
    Q_UNUSED(item);
    // Until the item edit form is built, the window shows that the form is missing.
    auto* label = new QLabel(QObject::tr("The item form is not part of this build yet."), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
