#pragma once

#include "connections/NVLPublishFileUpload.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QStringList>

#include <functional>

class NVLFeed;
class NVLPublishingManager;
class NVLServer;
class NVLSFTPServerSettings;
class QPushButton;
class QTableView;

// The rows of the publish sheet: one per job (icon, path on the server, web address, and the
// upload switch where the job may be left out). Icons come from a cache per MIME type, so a list
// of hundreds of enclosures looks each type up once.
class NVLPublishJobsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { PathColumn = 0, AddressColumn = 1, ColumnCount = 2 };

    explicit NVLPublishJobsModel(QObject* parent = nullptr);

    // Each job with its server's web address as the sheet shows it.
    void setUploads(const NVLPublishFileUploads& uploads, const QStringList& webAddresses);
    const NVLPublishFileUploads& uploads() const { return m_uploads; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The 32-pixel icon of a file name's type, looked up once per type.
    QIcon iconForFileName(const QString& fileName) const;

private:
    NVLPublishFileUploads m_uploads;
    QStringList m_webAddresses;
    mutable QHash<QString, QIcon> m_iconsByMimeType;
};

// The publish sheet: what a publish will upload, with the optional files' switches, and the
// passwords and key passphrases the servers lack, asked once per server and once per key file.
// One sheet serves every publish of the window; it ends with 1 (Publish), 0 (Cancel) or 1001
// (Settings: the publish setup sheet instead).
class NVLPublishPanelController final : public QDialog {
    Q_OBJECT

public:
    static constexpr int SettingsCode = 1001;

    NVLPublishPanelController(NVLPublishingManager* publishing, QWidget* parent = nullptr);

    // Opens the sheet on the window with the jobs of the feed's next publish.
    void showSheetForFeed(NVLFeed* feed, const NVLPublishFileUploads& uploads, QWidget* window,
                          std::function<void(int code)> completion);

    NVLFeed* feed() const { return m_feed; }
    NVLPublishFileUploads publishFileUploads() const { return m_model->uploads(); }
    // The secrets the last Publish gathered (server identifier or key path -> secret). Taking them
    // clears the sheet's copy: they belong to the publish operation alone.
    QHash<QString, QString> takeAdditionalPasswords() { return std::exchange(m_additionalPasswords, {}); }

    void publish();
    void showSettings();

    // The prompts the collection runs, answered through the completion (true after Save):
    // application-modal prompts unless a test replaces them.
    std::function<void(NVLServer*, std::function<void(bool)>)> getPasswordForServer;
    std::function<void(NVLSFTPServerSettings*, std::function<void(bool)>)> getPassphraseForSSHKeyFile;

    QTableView* tableView() const { return m_table; }
    NVLPublishJobsModel* jobsModel() const { return m_model; }
    QPushButton* publishButton() const { return m_publishButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    // The list's height for its rows (up to five, and half the sixth).
    void updateTableHeight();

protected:
    void done(int code) override;

private:
    NVLPublishingManager* m_publishing;
    NVLFeed* m_feed = nullptr;
    NVLPublishJobsModel* m_model;
    QTableView* m_table;
    QPushButton* m_publishButton;
    QPushButton* m_settingsButton;
    QHash<QString, QString> m_additionalPasswords;
    std::function<void(int)> m_completion;
    // A Publish whose prompts are still being answered.
    bool m_collecting = false;
};
