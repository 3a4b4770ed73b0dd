#pragma once

#include "connections/NVLPublishFileUpload.h"
#include "feedsettingscore/PublishJobsModel.h"

#include <QDialog>
#include <QHash>

#include <functional>

class NVLFeed;
class NVLServer;
class NVLSFTPServerSettings;
class QPushButton;
class QTableView;

// The publish sheet: what a publish will upload, with the optional files' switches, and the
// passwords and key passphrases the servers lack, asked once per server and once per key file.
// One sheet serves every publish of the window; it ends with 1 (Publish), 0 (Cancel) or 1001
// (Settings: the publish setup sheet instead).
class NVLPublishPanelController final : public QDialog {
    Q_OBJECT

public:
    static constexpr int SettingsCode = 1001;

    explicit NVLPublishPanelController(QWidget* parent = nullptr);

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
    PublishJobsModel* jobsModel() const { return m_model; }
    QPushButton* publishButton() const { return m_publishButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    // The list's height for its rows (up to five, and half the sixth).
    void updateTableHeight();

protected:
    void done(int code) override;

private:
    NVLFeed* m_feed = nullptr;
    PublishJobsModel* m_model;
    QTableView* m_table;
    QPushButton* m_publishButton;
    QPushButton* m_settingsButton;
    QHash<QString, QString> m_additionalPasswords;
    std::function<void(int)> m_completion;
};
