/*
 * Lets the user edit a toolbar arrangement in two lists, the items allowed and the items chosen,
 * together with a display mode. The edited state lives in the widgets themselves: each row carries
 * its identifier, items() reads them back in row order, and configuration() turns them into a
 * result for the caller. Nothing here touches the toolbar or the stored settings. The buttons'
 * enabled states are worked out again from the lists by updateButtons after a selection or the
 * contents change.
 */
#include "widgets/NVLToolbarCustomizationDialog.h"

#include "widgets/NVLIcons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds the identifier behind a row's label, so rows are matched by it and not by translated text.
constexpr int IdentifierRole = Qt::UserRole;

} // namespace

// Both lists get their rows from here. The new row belongs to nobody until it is added to a list,
// which then owns it.
QListWidgetItem* NVLToolbarCustomizationDialog::makeRow(const QString& identifier) const
{
    QIcon icon = NVLIcons::icon(m_rules.themeIconName(identifier));
    if (icon.isNull()) {
        // Spaces and separators: an empty picture keeps the labels in one column.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        icon = QIcon(blank);
    }
    auto* row = new QListWidgetItem(icon, m_rules.label(identifier));
    row->setData(IdentifierRole, identifier);
    if (m_rules.immovableItemIdentifiers().contains(identifier)) {
        row->setToolTip(tr("Always on the toolbar"));
    }
    return row;
}

NVLToolbarCustomizationDialog::NVLToolbarCustomizationDialog(const ToolbarItemRules& rules,
                                                             const ToolbarConfiguration& configuration, QWidget* parent)
    : QDialog(parent), m_rules(rules)
{
    setObjectName(QStringLiteral("customizeToolbarSheet"));
    setWindowTitle(tr("Customize Toolbar"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_available = new QListWidget(this);
    m_available->setAccessibleName(tr("Available items"));
    // This list stays complete while items are added to the toolbar; updateButtons disables Add
    // for an item that may not appear twice.
    for (const QString& identifier : m_rules.allowedItemIdentifiers()) {
        m_available->addItem(makeRow(identifier));
    }
    m_current = new QListWidget(this);
    m_current->setAccessibleName(tr("Toolbar items"));
    for (QListWidget* list : {m_available, m_current}) {
        list->setIconSize(QSize(16, 16));
    }
    grid->addWidget(new QLabel(tr("Available items:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Toolbar items:"), this), 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addWidget(m_current, 1, 2);
    auto* buttons = new QVBoxLayout;
    m_add = new QPushButton(tr("Add →"), this);
    m_remove = new QPushButton(tr("← Remove"), this);
    m_up = new QPushButton(tr("Move Up"), this);
    m_down = new QPushButton(tr("Move Down"), this);
    for (QPushButton* button : {m_add, m_remove, m_up, m_down}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 1);
    layout->addLayout(grid, 1);
    auto* modeRow = new QHBoxLayout;
    m_displayMode = new QComboBox(this);
    m_displayMode->addItem(tr("Icon and Text"), int(ToolbarDisplayMode::IconAndLabel));
    m_displayMode->addItem(tr("Icon Only"), int(ToolbarDisplayMode::IconOnly));
    m_displayMode->setCurrentIndex(m_displayMode->findData(int(configuration.displayMode)));
    auto* showLabel = new QLabel(tr("Show:"), this);
    showLabel->setBuddy(m_displayMode);
    modeRow->addWidget(showLabel);
    modeRow->addWidget(m_displayMode);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);
    auto* box =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Changes only what the dialog shows. The defaults reach the caller if the user then accepts,
    // and Cancel still discards them.
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
        const ToolbarConfiguration defaults = m_rules.defaultConfiguration();
        setItems(defaults.itemIdentifiers);
        m_displayMode->setCurrentIndex(m_displayMode->findData(int(defaults.displayMode)));
    });
    connect(m_add, &QPushButton::clicked, this, &NVLToolbarCustomizationDialog::addSelected);
    connect(m_remove, &QPushButton::clicked, this, &NVLToolbarCustomizationDialog::removeSelected);
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_available, &QListWidget::currentRowChanged, this, &NVLToolbarCustomizationDialog::updateButtons);
    connect(m_current, &QListWidget::currentRowChanged, this, &NVLToolbarCustomizationDialog::updateButtons);
    // Comes last because it ends in updateButtons, which uses both lists and all four buttons.
    setItems(configuration.itemIdentifiers);
}

void NVLToolbarCustomizationDialog::setItems(const QStringList& identifiers)
{
    m_current->clear();
    for (const QString& identifier : identifiers) {
        m_current->addItem(makeRow(identifier));
    }
    updateButtons();
}

QStringList NVLToolbarCustomizationDialog::items() const
{
    QStringList identifiers;
    for (int row = 0; row < m_current->count(); ++row) {
        identifiers.append(m_current->item(row)->data(IdentifierRole).toString());
    }
    return identifiers;
}

// The list is cleaned by the rules once more, so the result can differ from the rows shown.
ToolbarConfiguration NVLToolbarCustomizationDialog::configuration() const
{
    return {m_rules.sanitized(items()), ToolbarDisplayMode(m_displayMode->currentData().toInt())};
}

void NVLToolbarCustomizationDialog::addSelected()
{
    const QListWidgetItem* chosen = m_available->currentItem();
    if (!chosen) {
        return;
    }
    const QString identifier = chosen->data(IdentifierRole).toString();
    // The same test as in updateButtons, repeated here so that the rule does not depend on the
    // button being disabled.
    if (!m_rules.isRepeatable(identifier) && items().contains(identifier)) {
        return;
    }
    // The new row goes below the selected one, or to the end when none is selected: with row 1 of
    // four selected it becomes row 2.
    const int row = m_current->currentRow() < 0 ? m_current->count() : m_current->currentRow() + 1;
    m_current->insertItem(row, makeRow(identifier));
    // Selecting the new row makes the next Add land below it, so repeated adds keep their order.
    // The change of row also refreshes the buttons.
    m_current->setCurrentRow(row);
}

void NVLToolbarCustomizationDialog::removeSelected()
{
    const int row = m_current->currentRow();
    if (row >= 0 && !m_rules.immovableItemIdentifiers().contains(items().at(row))) {
        // takeItem hands the row over to the caller, so it has to be deleted here.
        delete m_current->takeItem(row);
    }
    // Called directly because the buttons depend on the list's contents as well as on the current
    // row.
    updateButtons();
}

void NVLToolbarCustomizationDialog::moveSelected(int offset)
{
    const int row = m_current->currentRow();
    // This is the only check on either row, so canMove has to refuse -1 (nothing selected, or
    // above the top) and a target past the end.
    if (!m_rules.canMove(items(), row, row + offset)) {
        return;
    }
    QListWidgetItem* item = m_current->takeItem(row);
    // The target counts rows after the removal. Moving row 2 of five down leaves four rows, and
    // inserting at 3 makes it row 3 of five again.
    m_current->insertItem(row + offset, item);
    // Selection follows the moved row, so pressing the button again moves the same item further.
    m_current->setCurrentRow(row + offset);
}

void NVLToolbarCustomizationDialog::updateButtons()
{
    const QStringList current = items();
    // Is -1 when nothing is selected, which turns Remove off directly and is left to canMove for
    // the two move buttons.
    const int row = m_current->currentRow();
    const QListWidgetItem* chosen = m_available->currentItem();
    const QString candidate = chosen ? chosen->data(IdentifierRole).toString() : QString();
    m_add->setEnabled(chosen && (m_rules.isRepeatable(candidate) || !current.contains(candidate)));
    m_remove->setEnabled(row >= 0 && !m_rules.immovableItemIdentifiers().contains(current.value(row)));
    m_up->setEnabled(m_rules.canMove(current, row, row - 1));
    m_down->setEnabled(m_rules.canMove(current, row, row + 1));
}
