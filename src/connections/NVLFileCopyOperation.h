#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

#include <QUrl>

#include <memory>

class NVLFileCopyOperation;

inline const QString NVLFileCopyOperationErrorDomain = QStringLiteral("NVLFileCopyOperationErrorDomain");

// What a copy reports, in this order, on the GUI thread; the copy waits for an error's report
// (so that a queue can drop the copies after it), not for the end's.
class NVLFileCopyOperationDelegate {
public:
    virtual void fileCopyOperationDidStart(NVLFileCopyOperation* operation) = 0;
    virtual void fileCopyOperationDidCopyDataOfLength(NVLFileCopyOperation* operation, quint64 length) = 0;
    virtual void fileCopyOperationDidEncounterError(NVLFileCopyOperation* operation, const nvl::Error& error) = 0;
    virtual void fileCopyOperationDidEnd(NVLFileCopyOperation* operation) = 0;

protected:
    ~NVLFileCopyOperationDelegate() = default;
};

// Copies one file, replacing what is at the destination: the copy goes to a temporary name in the
// destination's folder and is renamed over it, so the destination is never seen half-written.
// No sync per file. The delegate is held until the operation is destroyed.
class NVLFileCopyOperation final : public nvl::Operation {
    Q_OBJECT

public:
    static std::shared_ptr<NVLFileCopyOperation> fileCopyOperationToCopyFileAtURL(const QUrl& originalFileURL,
                                                                                  const QUrl& destinationFileURL);

    QUrl originalFileURL() const { return m_originalFileURL; }
    QUrl destinationFileURL() const { return m_destinationFileURL; }
    void setDelegate(std::shared_ptr<NVLFileCopyOperationDelegate> delegate) { m_delegate = std::move(delegate); }

    // The copy itself, on the calling thread; answers the number of bytes copied.
    [[nodiscard]] static nvl::Result<quint64> copyFile(const QString& source, const QString& destination);

protected:
    void main() override;

private:
    QUrl m_originalFileURL;
    QUrl m_destinationFileURL;
    std::shared_ptr<NVLFileCopyOperationDelegate> m_delegate;
};
