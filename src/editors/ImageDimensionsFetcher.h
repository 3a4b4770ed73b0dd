#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QObject>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

class NVLAuthenticationPanel;

namespace nvl {
class OperationQueue;
}

// Measures a picture on the web for the image sheet: a GET on a worker that stops as soon as the
// first bytes name the size. Statuses of 400 and above, bytes that are no picture and a login the
// person refuses all end in an error; a cancel ends silently. One fetch at a time.
class ImageDimensionsFetcher final : public QObject {
    Q_OBJECT

public:
    // queue: the window's, for the fetches (one at a time).
    explicit ImageDimensionsFetcher(nvl::OperationQueue& queue, QObject* parent = nullptr);
    ~ImageDimensionsFetcher() override;

    // Connect and stall time-outs of the fetches to come (tests set a second or less).
    void setConfiguration(const nvl::HTTPSessionConfiguration& configuration) { m_configuration = configuration; }
    // Asks for a login when the server wants one; none cancels the challenge. Not owned.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_panel = panel; }

    // Starts measuring an http or https address; the completion comes on the main thread, unless
    // the fetch is cancelled first.
    void fetch(const QUrl& url, std::function<void(const nvl::Result<QSize>& size)> completion);
    void cancel();
    bool isFetching() const { return m_current != nullptr; }

    static nvl::HTTPSessionConfiguration defaultConfiguration();

Q_SIGNALS:
    void fetchingChanged(bool fetching);

private:
    struct Fetch;

    nvl::HTTPSessionConfiguration m_configuration = defaultConfiguration();
    NVLAuthenticationPanel* m_panel = nullptr;
    nvl::OperationGroup m_work;
    std::shared_ptr<Fetch> m_current;
};
