#include "itemeditor/ItemValueRowSupport.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace ItemValueRowSupport {

void fillPopUp(QComboBox* popUp, const QList<ItemFieldChoices::Choice>& choices)
{
    popUp->clear();
    for (const ItemFieldChoices::Choice& choice : choices) {
        popUp->addItem(choice.title, choice.value);
    }
}

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

FieldBinding::Options named(const QString& actionName)
{
    FieldBinding::Options options;
    options.actionName = actionName;
    return options;
}

} // namespace ItemValueRowSupport
