/*
 * Runs a dialog that lists the buckets of an S3 account and reports the user's pick as a result
 * code. Each showing makes a connection, opens the dialog and starts a listing, and the connection
 * then answers through the delegate methods. Those compare the sender with m_connection, so a late
 * answer from a replaced connection is ignored. Choosing, cancelling and a listing error all
 * finish in end(), which closes the connection and the dialog before it calls the completion.
 */
#include "feedsettings/servers/NVLChooseS3BucketController.h"

#include "feedsettings/servers/ServerChooserWidgets.h"

#include "feedsettingscore/S3BucketsModel.h"
#include "feedsettingscore/TableSortDefaults.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "widgets/Alert.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString SortDefaultsKey = QStringLiteral("NVLAmazonS3BucketBrowserTableSortDescriptors");

} // namespace

NVLChooseS3BucketController::NVLChooseS3BucketController(QWidget* parent)
    : QDialog(parent), m_buckets(new S3BucketsModel(this)), m_table(new QTableView(this)),
      m_progress(new QProgressBar(this)), m_status(new QLabel(this)),
      m_chooseButton(new QPushButton(tr("Choose"), this)), m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("chooseS3Bucket"));
    setWindowTitle(tr("Choose a Bucket"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Choose the bucket to publish to:"), this);
    layout->addWidget(title);
    m_table->setObjectName(QStringLiteral("bucketsTable"));
    m_table->setAccessibleName(tr("Buckets"));
    m_table->setModel(m_buckets);
    ServerChooserWidgets::setUpListTable(m_table, S3BucketsModel::NameColumn);
    const TableSortDefaults::Order order = TableSortDefaults::read(SortDefaultsKey, {QStringLiteral("name")});
    // Sorted before the header's signal is connected below, so restoring the stored order does not
    // write it back.
    m_table->sortByColumn(S3BucketsModel::columnForSortKey(order.key),
                          order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [](int column, Qt::SortOrder sortOrder) {
                // The column is stored by its sort key and not by its number, so a stored order
                // does not depend on the column's position.
                TableSortDefaults::write(SortDefaultsKey,
                                         {S3BucketsModel::sortKeyForColumn(column), sortOrder == Qt::AscendingOrder});
            });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            chooseRow(index.row());
        }
    });
    layout->addWidget(m_table, 1);
    layout->addLayout(ServerChooserWidgets::statusRow(m_progress, m_status, m_cancelButton, m_chooseButton));
    connect(m_chooseButton, &QPushButton::clicked, this, &NVLChooseS3BucketController::choose);
    connect(m_cancelButton, &QPushButton::clicked, this, &NVLChooseS3BucketController::cancel);
    resize(fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 22);
}

NVLChooseS3BucketController::~NVLChooseS3BucketController()
{
    closeConnection();
}

// Once the pointer is reset, a callback still on its way from the old connection no longer matches
// m_connection and is dropped.
void NVLChooseS3BucketController::closeConnection()
{
    ServerChooserWidgets::detachConnection(m_connection.get(), m_transferInProgress);
    m_connection.reset();
}

void NVLChooseS3BucketController::showSheetForServer(NVLServer* server, QWidget* window, Completion completion)
{
    if (window && parentWidget() != window) {
        // The flags are passed along because setParent() with the parent alone clears the window
        // flags, which would turn the dialog into a plain child widget inside the window.
        setParent(window, windowFlags());
    }
    // A new connection each time: it copies the account's keys when it is made, and they may have
    // been changed since the last showing.
    closeConnection();
    m_server = server;
    // The last choice and list go before the new listing starts, so a cancelled showing leaves an
    // empty bucket name.
    m_selectedBucketName.clear();
    m_buckets->setBuckets({});
    m_completion = std::move(completion);
    if (server) {
        m_connection = std::make_shared<NVLAmazonS3Connection>(server, nullptr);
        m_connection->setDelegate(this);
        if (m_connectionSetup) {
            m_connectionSetup(*m_connection);
        }
    }
    // Opened before the listing starts: an error reported from within getBuckets() then ends a
    // dialog that is already open, instead of one that would be opened afterwards with its
    // completion spent.
    open();
    startListingBuckets();
}

void NVLChooseS3BucketController::startListingBuckets()
{
    if (!m_connection) {
        return;
    }
    // Set before the request, so that an answer arriving during the call has the last word on the
    // busy state and the status.
    setTransferInProgress(true);
    setStatus(tr("Connecting..."));
    m_connection->getBuckets();
}

QString NVLChooseS3BucketController::statusMessage() const
{
    return m_status->text();
}

void NVLChooseS3BucketController::setStatus(const QString& status)
{
    m_status->setText(status);
}

void NVLChooseS3BucketController::setTransferInProgress(bool busy)
{
    // More than display: cancel() reads this flag to decide whether there is a listing to stop.
    m_transferInProgress = busy;
    m_progress->setVisible(busy);
}

void NVLChooseS3BucketController::choose()
{
    // The table shows the model with no proxy between, so its row number is used directly as the
    // position in buckets(). With nothing selected the click does nothing.
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        chooseRow(rows.constFirst().row());
    }
}

void NVLChooseS3BucketController::chooseRow(int row)
{
    // With three buckets rows 0 to 2 pass, while -1 and 3 are ignored.
    if (row < 0 || row >= m_buckets->buckets().size()) {
        return;
    }
    const QString name = m_buckets->buckets().at(row).name;
    // A refused name returns without end(): the dialog stays open and the completion stays
    // pending, so another bucket can be picked.
    if (!S3BucketsModel::isUsableBucketName(name)) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("uppercaseBucketAlert");
        alert.message = tr("Nivolo cannot use buckets with uppercase characters in their names.");
        alert.informativeText = tr("Choose or create another bucket with a lowercase name and try again.");
        Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    // Stored before end(), since the completion runs in there and may read selectedBucketName().
    m_selectedBucketName = name;
    end(1);
}

void NVLChooseS3BucketController::cancel()
{
    if (m_connection && m_transferInProgress) {
        m_connection->cancel();
    }
    end(0);
}

// QDialog calls this for Escape and the close button. Its own version would close the dialog
// without telling the completion.
void NVLChooseS3BucketController::reject()
{
    cancel();
}

void NVLChooseS3BucketController::end(int result)
{
    // Taken out of the member first, so a second call of end() finds it empty and the caller gets
    // one result. It also leaves the member free for a completion that shows the dialog again.
    Completion completion = std::exchange(m_completion, {});
    closeConnection();
    done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
    if (completion) {
        completion(result);
    }
}

void NVLChooseS3BucketController::connectionDidOpen(NVLServerConnection* connection)
{
    if (connection == m_connection.get()) {
        setStatus(tr("Fetching list of buckets..."));
    }
}

void NVLChooseS3BucketController::connectionDidEncounterError(NVLServerConnection* connection, const nvl::Error& error)
{
    if (connection != m_connection.get()) {
        return;
    }
    setTransferInProgress(false);
    setStatus(QString());
    // Read before end(), whose completion may show the dialog again over another window.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    end(0);
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("bucketListingAlert");
    alert.message = tr("An error occurred fetching the list of buckets.");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window, [](const UserInteraction::AlertAnswer&) {});
}

void NVLChooseS3BucketController::connectionDidCancel(NVLServerConnection* connection)
{
    if (connection == m_connection.get()) {
        setTransferInProgress(false);
        setStatus(QString());
    }
}

void NVLChooseS3BucketController::amazonS3ConnectionDidGetBuckets(NVLAmazonS3Connection* connection,
                                                                  const QList<QVariantMap>& buckets)
{
    if (connection != m_connection.get()) {
        return;
    }
    setTransferInProgress(false);
    setStatus(QString());
    m_buckets->setBuckets(buckets);
    // Without a server or S3 settings the name is empty, the row below becomes -1 and nothing is
    // selected.
    const QString current =
        m_server && m_server->amazonS3Settings() ? m_server->amazonS3Settings()->bucket() : QString();
    if (const int row = current.isEmpty() ? -1 : m_buckets->rowOfBucketNamed(current); row >= 0) {
        m_table->selectRow(row);
    }
}
