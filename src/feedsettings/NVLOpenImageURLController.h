#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QByteArray>
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class NVLAuthenticationPanel;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace nvl {
class OperationQueue;
}

// The sheet in which the person types the web address of an image: it is fetched over http or
// https on a worker, up to the retrieval image limit, asking for a login when the server wants
// one, and the bytes and the address are handed back to the caller, which makes them the feed
// image or the artwork. The clipboard's address is offered when the caller gives none. An error
// shows an alert and keeps the sheet open; Cancel ends it silently.
class NVLOpenImageURLController final : public QDialog {
    Q_OBJECT

public:
    // The result codes of the completion.
    enum ReturnCode { Cancelled = 0, Fetched = 1 };

    // The fetches go on `queue`, one after the other.
    explicit NVLOpenImageURLController(nvl::OperationQueue& queue, QWidget* parent = nullptr);
    ~NVLOpenImageURLController() override;

    // The address typed or given; after success the address fetched.
    QUrl url() const;
    void setURL(const QUrl& url);
    // Shown under the address field; the sheet owns it from then on (a previous one is deleted).
    QWidget* accessoryView() const { return m_accessory; }
    void setAccessoryView(QWidget* view);
    // Answers login challenges; none cancels them. Not owned.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_panel = panel; }
    // Time-outs and the body limit of the fetches to come (tests shorten them).
    void setConfiguration(const nvl::HTTPSessionConfiguration& configuration) { m_configuration = configuration; }
    static nvl::HTTPSessionConfiguration defaultConfiguration();

    bool isFetching() const { return m_current != nullptr; }
    QByteArray imageData() const { return m_imageData; }
    QString mimeType() const { return m_mimeType; }

    // Fills the address from the clipboard's contents when none is set yet.
    void prefill(const QMimeData* mimeData);
    // Window-modal over the parent; the completion gets Fetched or Cancelled once.
    void showSheetOnWindow(std::function<void(int code)> completion);

    QPlainTextEdit* urlField() const { return m_urlField; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void openURL();
    void cancel();

Q_SIGNALS:
    void fetchingChanged(bool fetching);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fetch;
    void startFetchingImage(const QUrl& url);
    void finishFetch(const std::shared_ptr<Fetch>& fetch);
    void reportError(const nvl::Error& error);
    void setFetching(bool fetching);

    QPlainTextEdit* m_urlField;
    QVBoxLayout* m_stack;
    QWidget* m_accessory = nullptr;
    QProgressBar* m_progress;
    QPushButton* m_open;
    QPushButton* m_cancel;
    NVLAuthenticationPanel* m_panel = nullptr;
    nvl::HTTPSessionConfiguration m_configuration = defaultConfiguration();
    nvl::OperationGroup m_fetches;
    std::shared_ptr<Fetch> m_current;
    QByteArray m_imageData;
    QString m_mimeType;
};
