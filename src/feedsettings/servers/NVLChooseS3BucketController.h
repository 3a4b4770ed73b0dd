#pragma once

#include "connections/NVLAmazonS3Connection.h"

#include <QDialog>

#include <functional>
#include <memory>

class NVLServer;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class S3BucketsModel;

// The S3 bucket chooser: lists the account's buckets (name and creation date, sort order kept in
// the defaults) and lets the user pick one whose name is all lower case. Always a window-modal
// dialog over the window it is given: Qt stacks window-modal dialogs, so a chooser opened from a
// sheet sits over that sheet.
class NVLChooseS3BucketController final : public QDialog,
                                          public NVLServerConnectionDelegate,
                                          public NVLAmazonS3ConnectionDelegate {
    Q_OBJECT

public:
    using Completion = std::function<void(int result)>;
    using ConnectionSetup = std::function<void(NVLAmazonS3Connection&)>;

    explicit NVLChooseS3BucketController(QWidget* parent = nullptr);
    ~NVLChooseS3BucketController() override;

    // Called on each new connection before it lists (tests set short time-outs).
    void setConnectionSetup(ConnectionSetup setup) { m_connectionSetup = std::move(setup); }

    NVLServer* server() const { return m_server; }
    // Lists the server's buckets again and opens over the window; the completion gets 1 when a
    // bucket was chosen, 0 on cancel or after a listing error (shown in an alert).
    void showSheetForServer(NVLServer* server, QWidget* window, Completion completion);

    QString selectedBucketName() const { return m_selectedBucketName; }
    QString statusMessage() const;
    bool transferInProgress() const { return m_transferInProgress; }
    QTableView* bucketsTable() const { return m_table; }
    S3BucketsModel* bucketsModel() const { return m_buckets; }
    QPushButton* chooseButton() const { return m_chooseButton; }

    void choose();
    void cancel();

    void connectionDidOpen(NVLServerConnection* connection) override;
    void connectionDidEncounterError(NVLServerConnection* connection, const nvl::Error& error) override;
    void connectionDidCancel(NVLServerConnection* connection) override;
    void amazonS3ConnectionDidGetBuckets(NVLAmazonS3Connection* connection, const QList<QVariantMap>& buckets) override;

public Q_SLOTS:
    void reject() override;

private:
    void startListingBuckets();
    void chooseRow(int row);
    void end(int result);
    void setStatus(const QString& status);
    void setTransferInProgress(bool busy);
    void closeConnection();

    NVLServer* m_server = nullptr;
    std::shared_ptr<NVLAmazonS3Connection> m_connection;
    ConnectionSetup m_connectionSetup;
    Completion m_completion;
    QString m_selectedBucketName;
    bool m_transferInProgress = false;
    S3BucketsModel* m_buckets;
    QTableView* m_table;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_chooseButton;
    QPushButton* m_cancelButton;
};
