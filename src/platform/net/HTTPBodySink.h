#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace nvl {

// Where a session puts the body of the answer it receives.
class HTTPBodySink {
public:
    virtual ~HTTPBodySink() = default;
    // False stops the transfer; error() then says why.
    virtual bool write(const char* data, qsizetype size) = 0;
    // Drops what was written, before the request is sent again (after a login).
    virtual void reset() = 0;
    virtual Error error() const { return {}; }
};

class HTTPDataSink final : public HTTPBodySink {
public:
    bool write(const char* data, qsizetype size) override;
    void reset() override { m_data.clear(); }
    const QByteArray& data() const { return m_data; }
    QByteArray takeData() { return std::exchange(m_data, {}); }

private:
    QByteArray m_data;
};

// Writes to a temporary file beside the target and renames it into place on commit(), without a
// sync per file; the temporary file is removed when the sink goes without a commit.
class HTTPFileSink final : public HTTPBodySink {
public:
    explicit HTTPFileSink(QString targetPath);
    ~HTTPFileSink() override;
    HTTPFileSink(const HTTPFileSink&) = delete;
    HTTPFileSink& operator=(const HTTPFileSink&) = delete;

    // Creates the temporary file; called before the transfer.
    [[nodiscard]] Result<void> open();
    bool write(const char* data, qsizetype size) override;
    void reset() override;
    Error error() const override { return m_error; }
    // Closes the temporary file and moves it to the target, replacing what was there.
    [[nodiscard]] Result<void> commit();

private:
    void discard();

    QString m_targetPath;
    std::unique_ptr<QFile> m_file;
    Error m_error;
};

} // namespace nvl
