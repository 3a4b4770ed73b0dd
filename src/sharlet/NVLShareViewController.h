#pragma once

#include "platform/cloudkit/CloudDatabase.h"
#include "platform/foundation/Error.h"
#include "sharlet/NVLShareFeedListModel.h"
#include "sharlet/ShareInput.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace nvl {
class OperationQueue;
class UserDefaults;
} // namespace nvl

// What Sharlet's window decides, without the window: the form (title, address, description, the
// chosen feed), the feed pop-up, and sending a share as an import file into the exchange folder's
// "Imports" and, when the library lives in the cloud, as a record in the user's private database.
// Both carry one item identifier, so a share that arrives both ways becomes one item.
//
// On the main thread; the record is saved on a queue of its own and its answer comes back here.
class NVLShareViewController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString itemTitle READ itemTitle WRITE setItemTitle NOTIFY itemTitleChanged)
    Q_PROPERTY(QUrl itemLink READ itemLink WRITE setItemLink NOTIFY itemLinkChanged)
    Q_PROPERTY(QString itemLinkString READ itemLinkString WRITE setItemLinkString NOTIFY itemLinkChanged)
    Q_PROPERTY(QString itemDescription READ itemDescription WRITE setItemDescription NOTIFY itemDescriptionChanged)
    Q_PROPERTY(QString selectedFeedIdentifier READ selectedFeedIdentifier WRITE setSelectedFeedIdentifier NOTIFY
                   selectedFeedIdentifierChanged)
    Q_PROPERTY(QVariantMap infoDictionary READ infoDictionaryValue NOTIFY infoDictionaryChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool shouldSaveToCloud READ shouldSaveToCloud NOTIFY infoDictionaryChanged)
    Q_PROPERTY(bool savingToCloud READ savingToCloud NOTIFY savingToCloudChanged)

public:
    static inline const QString LastUsedFeedIdentifierKey = QStringLiteral("NVLShareLastUsedFeedIdentifier");
    // The library information is a small file; a larger one is none of the application's.
    static constexpr qint64 MaximumInfoFileSize = 4 * 1024 * 1024;
    // Exit statuses of the share: sent, or cancelled by the user.
    static constexpr int SentStatus = 0;
    static constexpr int CancelledStatus = 1;

    using DatabaseOpener = std::function<nvl::Result<std::unique_ptr<nvl::cloud::CloudDatabase>>()>;

    struct Configuration {
        // The folder shared with the application; empty: the container's.
        QString exchangeFolder;
        // Sharlet's own settings (the last used feed); required.
        nvl::UserDefaults* defaults = nullptr;
        // The user's private database; empty: the account the application uses.
        DatabaseOpener openPrivateDatabase;
        // How long a record save may take before the share completes without its answer.
        std::chrono::milliseconds cloudSaveTimeout{60000};
    };

    explicit NVLShareViewController(Configuration configuration, QObject* parent = nullptr);
    ~NVLShareViewController() override;

    QString itemTitle() const { return m_itemTitle; }
    void setItemTitle(const QString& title);
    QUrl itemLink() const { return m_itemLink; }
    void setItemLink(const QUrl& link);
    QString itemLinkString() const;
    // A non-empty text sets the link to the URL it makes (none when it makes none); an empty one
    // clears it.
    void setItemLinkString(const QString& text);
    QString itemDescription() const { return m_itemDescription; }
    void setItemDescription(const QString& description);
    QString selectedFeedIdentifier() const { return m_selectedFeedIdentifier; }
    // Remembers it in the settings at once (an empty identifier removes the setting).
    void setSelectedFeedIdentifier(const QString& identifier);

    // The library information, read on first use and kept once read; nothing while it cannot be
    // read (the next use tries again).
    std::optional<QVariantMap> infoDictionary();
    QVariantMap infoDictionaryValue() const { return m_infoDictionary.value_or(QVariantMap()); }
    // The library's feeds as the information lists them, skipping entries without a name and an
    // identifier.
    QList<NVLShareFeedListModel::Feed> feeds();

    bool canSave() const;
    bool shouldSaveToCloud();
    bool savingToCloud() const { return m_savingToCloud; }

    // The pop-up's rows and the row shown selected.
    NVLShareFeedListModel* feedModel() { return &m_feedModel; }
    int selectedFeedRow() const { return m_selectedFeedRow; }
    // What the user picked in the pop-up.
    void chooseFeedAtRow(int row);

    // Fills the pop-up from the library information and picks the feed.
    void updateFeedPopUp();
    // Takes the title (when not empty) and the address (set or cleared) of the shared page.
    void getTitleAndURL(const ShareInput& input);

    // The dictionary an import file holds and a record carries; empty values leave their key out.
    static QVariantMap importDictionary(const QString& itemIdentifier, const QString& title, const QString& link,
                                        const QString& descriptionText, const QString& feedIdentifier);
    // A new identifier in the upper-case 8-4-4-4-12 form.
    static QString newUUIDString();

    // Writes the import and, when the library lives in the cloud, saves its record; then completes.
    // When neither could be saved, sendFailed tells the user and the form stays open.
    void send();
    void cancel();

    // The path of the import file written by the last send; empty when it was not written.
    QString lastImportFilePath() const { return m_lastImportFilePath; }
    // Whether a record save is still running after the share completed without its answer.
    bool hasAbandonedCloudSave() const { return m_abandonedCloudSave; }

Q_SIGNALS:
    void itemTitleChanged();
    void itemLinkChanged();
    void itemDescriptionChanged();
    void selectedFeedIdentifierChanged();
    void infoDictionaryChanged();
    void canSaveChanged();
    void savingToCloudChanged();
    void selectedFeedRowChanged();
    // The share is done: SentStatus or CancelledStatus.
    void completed(int status);
    // Nothing reached the application; the message says so.
    void sendFailed(const QString& message);

private:
    QString importFolder() const;
    QString libraryInfoPath() const;
    [[nodiscard]] nvl::Result<QString> writeImportFile(const QVariantMap& import);
    void saveImportToCloud(const QVariantMap& import, const QString& itemIdentifier);
    void cloudSaveAnswered(const std::optional<nvl::Error>& error);
    void completeRequest();
    void setSavingToCloud(bool saving);
    void updateCanSave();

    Configuration m_configuration;
    QString m_itemTitle;
    QUrl m_itemLink;
    QString m_itemDescription;
    QString m_selectedFeedIdentifier;
    std::optional<QVariantMap> m_infoDictionary;
    NVLShareFeedListModel m_feedModel;
    int m_selectedFeedRow = 0;
    bool m_canSave = false;
    bool m_savingToCloud = false;
    bool m_importFileWritten = false;
    bool m_abandonedCloudSave = false;
    quint64 m_cloudSaveNumber = 0;
    QString m_lastImportFilePath;
    QTimer* m_cloudSaveTimer = nullptr;
    std::unique_ptr<nvl::OperationQueue> m_cloudQueue;
};
