/*
 * Configures widgets handed in by the caller. It keeps no state and connects no signals, so
 * showing the progress bar and answering the buttons stay with the caller.
 */
#include "feedsettings/servers/ServerChooserWidgets.h"

#include "connections/NVLServerConnection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

namespace ServerChooserWidgets {

void setUpListTable(QTableView* table, int stretchColumn)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Rows follow the table's font at the time of the call: a font height of 16 gives rows of 22.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);
    table->setSortingEnabled(true);
}

void detachConnection(NVLServerConnection* connection, bool busy)
{
    if (!connection) {
        return;
    }
    // The delegate goes first, so nothing that cancel() sets off can still reach the chooser
    // through it.
    connection->setDelegate(nullptr);
    if (busy) {
        connection->cancel();
    }
}

QHBoxLayout* statusRow(QProgressBar* progress, QLabel* status, QPushButton* cancel, QPushButton* choose)
{
    auto* row = new QHBoxLayout;
    progress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(progress->fontMetrics().averageCharWidth() * 12);
    progress->hide();
    row->addWidget(progress);
    status->setObjectName(QStringLiteral("statusLabel"));
    row->addWidget(status, 1);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    choose->setObjectName(QStringLiteral("chooseButton"));
    choose->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(choose);
    // The row has no parent yet: the caller must add it to a layout.
    return row;
}

} // namespace ServerChooserWidgets
