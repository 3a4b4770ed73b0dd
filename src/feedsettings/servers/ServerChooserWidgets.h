#pragma once

class NVLServerConnection;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

// What the folder browser and the bucket chooser share: a read-only list of single rows sorted by
// its headers, and the bottom row of busy indicator, status line, Cancel and Choose.
namespace ServerChooserWidgets {

void setUpListTable(QTableView* table, int stretchColumn);
// Detaches a chooser's connection (queued answers then find no delegate), stopping its job if busy.
void detachConnection(NVLServerConnection* connection, bool busy);
QHBoxLayout* statusRow(QProgressBar* progress, QLabel* status, QPushButton* cancel, QPushButton* choose);

} // namespace ServerChooserWidgets
