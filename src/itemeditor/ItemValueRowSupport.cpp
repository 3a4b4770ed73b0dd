/*
 * Small helpers that set up the controls of the item's value rows, and the shared controls of the
 * informational-update row. In that row the position in the pop-up doubles as the type number: 2
 * goes with the list of versions and 3 with the version limit. showForType and focusFieldOfType
 * both depend on that order, so the choices can't be reordered without changing them.
 */
#include "itemeditor/ItemValueRowSupport.h"

#include "itemeditorcore/ItemTagCompletions.h"
#include "widgets/NVLTokenField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>

#include <limits>

namespace ItemValueRowSupport {

void fillPopUp(QComboBox* popUp, const QList<ItemFieldChoices::Choice>& choices)
{
    // Clearing first lets a pop-up be filled again without doubling its items. It also drops the
    // current selection, so a caller that refills must select the value again.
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

void setUpTagsField(NVLTokenField* field, std::function<QStringList()> weblogTags)
{
    field->setPlaceholderText(QObject::tr("Tags"));
    field->setTokenForEditingString(&ItemTagCompletions::cleanedToken);
    // The tags are fetched anew for each completion, so tags that arrive after the set-up are
    // offered too. weblogTags must hold a function, since calling an empty one throws.
    field->setCompletions([weblogTags = std::move(weblogTags)](const QString& substring, const QStringList& tokens) {
        return ItemTagCompletions::completions(substring, tokens, weblogTags());
    });
}

InformationalUpdateControls::InformationalUpdateControls(QWidget* row)
    : typePopUp(new QComboBox(row)), versionsField(new NVLTokenField(row)), belowVersionField(new QLineEdit(row))
{
    typePopUp->setAccessibleName(QObject::tr("Informational Update"));
    // Every type is in the pop-up; the fourth shows by the feed's generation.
    fillPopUp(typePopUp, ItemFieldChoices::informationalUpdateChoices(std::numeric_limits<qint64>::max()));
    versionsField->setAccessibleName(QObject::tr("Informational Versions"));
    versionsField->setPlaceholderText(QObject::tr("Versions"));
    belowVersionField->setAccessibleName(QObject::tr("Informational Below Version"));
    belowVersionField->setPlaceholderText(QObject::tr("Version"));
    QHBoxLayout* layout = rowLayout(row);
    layout->addWidget(typePopUp);
    layout->addWidget(versionsField, 1);
    layout->addWidget(belowVersionField, 1);
    // When both fields are hidden, this spacer takes the spare width and the pop-up keeps its
    // natural size at the start of the row.
    layout->addStretch(0);
}

bool InformationalUpdateControls::offersBelowVersionType(const QVariant& generation)
{
    // An appcast without a generation set is of the second.
    constexpr qint64 DefaultGeneration = 2;
    // A missing or null generation counts as 2, while a stored 0 is passed on as 0.
    return ItemFieldChoices::offersBelowVersionType(
        generation.isValid() && !generation.isNull() ? generation.toLongLong() : DefaultGeneration);
}

void InformationalUpdateControls::showForType(qint64 type, const QVariant& generation) const
{
    if (auto* list = qobject_cast<QListView*>(typePopUp->view())) {
        // Hiding the row keeps the item in the model, so the positions stay equal to the types and
        // a stored type of 3 can still be selected and shown.
        list->setRowHidden(3, !offersBelowVersionType(generation));
    }
    // Types 0 and 1 have no field, so both are hidden for them.
    versionsField->setVisible(type == 2);
    belowVersionField->setVisible(type == 3);
}

void InformationalUpdateControls::focusFieldOfType(int index) const
{
    if (index == 2) {
        versionsField->lineEdit()->setFocus(Qt::OtherFocusReason);
    } else if (index == 3) {
        belowVersionField->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace ItemValueRowSupport
