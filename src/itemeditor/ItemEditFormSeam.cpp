#include "itemeditor/ItemEditFormSeam.h"

#include <QLabel>

ItemEditForm createItemEditForm(nvl::ManagedObjectContext* context, NVLFeedItem* item, nvl::Clock& clock,
                                QWidget* parent)
{
    Q_UNUSED(context);
    Q_UNUSED(item);
    Q_UNUSED(clock);
    // Until the item edit form is built, the window says that the form is missing.
    auto* label = new QLabel(QObject::tr("The item form is not part of this build yet."), parent);
    label->setObjectName(QStringLiteral("itemEditForm"));
    label->setAlignment(Qt::AlignCenter);
    ItemEditForm form;
    form.widget = label;
    return form;
}
