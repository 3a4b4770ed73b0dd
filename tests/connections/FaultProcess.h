#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// One of the fault servers under scripts/ (fault-http-server.py, fault-tcp-proxy.py), started by the
// test on a free port and ended with it.
class FaultProcess final {
public:
    // Null when it did not start; the port it printed otherwise.
    static std::unique_ptr<FaultProcess> start(const QString& script, const QStringList& arguments)
    {
        auto process = std::unique_ptr<FaultProcess>(new FaultProcess);
        process->m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        process->m_process.setArguments(QStringList{QStringLiteral(NIVOLO_SOURCE_DIR "/scripts/") + script} +
                                        arguments);
        process->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->m_process.start();
        if (!process->m_process.waitForStarted(5000) || !process->readLine()) {
            return nullptr;
        }
        bool ok = false;
        process->m_port = process->m_lastLine.toInt(&ok);
        return ok ? std::move(process) : nullptr;
    }

    ~FaultProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }

    // Sends a command line (the proxy's "stall-after N") and waits for its "ok".
    bool command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return readLine() && m_lastLine == "ok";
    }

    // What the server printed after its port, one request a line (the HTTP server's "PUT /a").
    QStringList printedLines()
    {
        m_process.waitForReadyRead(100);
        const QString text = QString::fromUtf8(m_process.readAllStandardOutput());
        m_printed.append(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        return m_printed;
    }

private:
    FaultProcess() = default;

    bool readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000)) {
                return false;
            }
        }
        m_lastLine = m_process.readLine().trimmed();
        return true;
    }

    QProcess m_process;
    QByteArray m_lastLine;
    QStringList m_printed;
    int m_port = 0;
};
