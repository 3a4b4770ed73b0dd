/*
 * Builds a fixed toolbar that takes the window's actions in the order they are added, and a search
 * field that passes on each change of its text. Actions meant to stand left of the field must be
 * added before it.
 */
#include "app/NVLToolbar.h"

#include <QAction>
#include <QLineEdit>
#include <QSizePolicy>

NVLToolbar::NVLToolbar(QWidget* parent) : QToolBar(tr("Toolbar"), parent)
{
    setObjectName(Identifier);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void NVLToolbar::addItem(QAction* action)
{
    addAction(action);
}

void NVLToolbar::addSearchField()
{
    // The empty widget takes the spare width and pushes the field to the far end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(tr("Search items"));
    m_searchField->setMaximumWidth(fontMetrics().averageCharWidth() * 30);
    addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &NVLToolbar::searchRequested);
}
