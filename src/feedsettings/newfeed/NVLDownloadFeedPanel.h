#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "useroperations/EditorServices.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class NVLAuthenticationPanel;
class NVLFeed;
class NVLLibrary;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;

// Imports a feed from the web: the address of a feed, of a page that links one, or of a
// podcast's Apple Podcasts page (looked up in the directory first). The address field starts with
// the clipboard's web address. A failure shows an alert and keeps the sheet for another try; 1
// ends it with downloadedFeed made (in no folder yet: the window inserts it), 0 is cancel.
class NVLDownloadFeedPanel final : public QDialog {
    Q_OBJECT

public:
    // The sheet's downloads go on the services' queue.
    NVLDownloadFeedPanel(NVLLibrary* library, EditorServices services, QWidget* parent);
    ~NVLDownloadFeedPanel() override;

    // Asks for a login when a server wants one; not owned.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_authenticationPanel = panel; }
    // The directory's lookup service; the operation's own when empty.
    void setLookupEndpoint(const QUrl& endpoint) { m_lookupEndpoint = endpoint; }

    // Pre-fills the address from the clipboard and opens the sheet; completion gets 1 or 0.
    void showSheetOnWindow(std::function<void(int code)> completion);
    void prefill(const QMimeData* mimeData);

    QUrl originalURL() const;
    void setOriginalURL(const QUrl& url);
    bool isDownloading() const { return m_downloading; }
    bool discoveredFeedURLFromApple() const { return m_discoveredFeedURLFromApple; }
    NVLFeed* downloadedFeed() const { return m_downloadedFeed; }
    QLineEdit* urlField() const { return m_urlField; }
    QPushButton* downloadButton() const { return m_download; }

    void download();
    void cancel();
    void reject() override;

Q_SIGNALS:
    void downloadingChanged(bool downloading);

private:
    void getApplePodcastsFeedURL(const QUrl& pageURL);
    void startDownloadingFeedFromURL(const QUrl& url);
    void setDownloading(bool downloading);
    void showError(const nvl::Error& error);

    NVLLibrary* m_library;
    NVLAuthenticationPanel* m_authenticationPanel = nullptr;
    QUrl m_lookupEndpoint;
    nvl::OperationGroup m_operations;
    QLineEdit* m_urlField = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_download = nullptr;
    NVLFeed* m_downloadedFeed = nullptr;
    bool m_downloading = false;
    bool m_discoveredFeedURLFromApple = false;
};
