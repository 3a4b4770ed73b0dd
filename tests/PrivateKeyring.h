#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/types.h>

// A Secret Service of a test's own: gnome-keyring (unlocked, in a throw-away home) on a session bus
// of its own that starts nothing on demand, so that the test may lock, pause or stop it without
// reaching the keyring every other test shares. Point DBUS_SESSION_BUS_ADDRESS at address()
// before anything connects to the bus.
class PrivateKeyring final {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring() { stop(); }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Whether dbus-daemon, dbus-send and gnome-keyring-daemon are installed.
    static bool isAvailable()
    {
        for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                return false;
            }
        }
        return true;
    }

    // Starts the bus (once) and a keyring daemon on it; whether its name has an owner.
    bool start()
    {
        if (m_address.isEmpty() && !startBus()) {
            return false;
        }
        QProcess daemon;
        daemon.setProcessEnvironment(environment());
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(10000)) {
            return false;
        }
        daemon.write("nivolo-test");
        daemon.closeWriteChannel();
        // It forks and leaves the daemon behind, which owns the name a moment later.
        if (!daemon.waitForFinished(30000) ||
            !QTest::qWaitFor([this] { return (m_keyringProcess = ownerProcess()) > 0; }, 10000)) {
            return false;
        }
        return true;
    }

    // Starts it as the session keyring of this process and of the processes it starts: before
    // anything in the process speaks to a session bus.
    bool startAsSessionKeyring()
    {
        if (!start()) {
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return true;
    }

    const QString& address() const { return m_address; }
    pid_t keyringProcess() const { return m_keyringProcess; }

    bool pause() const { return signal(SIGSTOP); }
    bool resume() const { return signal(SIGCONT); }
    // Ends the daemon at once, paused or not.
    bool kill() const { return signal(SIGKILL); }

    // Locks every collection, as a session left locked does.
    bool lock() const
    {
        return send({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                     QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                     QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default")})
            .has_value();
    }

    void stop()
    {
        if (m_keyringProcess > 0) {
            ::kill(m_keyringProcess, SIGCONT);
            ::kill(m_keyringProcess, SIGKILL);
            m_keyringProcess = 0;
        }
        if (m_busProcess > 0) {
            ::kill(m_busProcess, SIGTERM);
            m_busProcess = 0;
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return environment;
    }

private:
    bool startBus()
    {
        if (!m_folder.isValid()) {
            return false;
        }
        for (const char* name : {"home", "data", "config", "cache", "runtime"}) {
            if (!QDir(m_folder.path()).mkpath(QString::fromLatin1(name))) {
                return false;
            }
        }
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // No service folders: a name nobody owns stays unowned.
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=" +
                     m_folder.path().toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--fork"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
            return false;
        }
        const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2) {
            return false;
        }
        m_address = QString::fromUtf8(lines.at(0).trimmed());
        m_busProcess = pid_t(lines.at(1).trimmed().toLongLong());
        return !m_address.isEmpty() && m_busProcess > 0;
    }

    bool signal(int number) const { return m_keyringProcess > 0 && ::kill(m_keyringProcess, number) == 0; }

    std::optional<QString> send(const QStringList& arguments) const
    {
        QProcess call;
        call.setProcessEnvironment(environment());
        call.start(QStringLiteral("dbus-send"),
                   QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
        if (!call.waitForFinished(10000) || call.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(call.readAllStandardOutput());
    }

    pid_t ownerProcess() const
    {
        const auto reply = send({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                                 QStringLiteral("string:org.freedesktop.secrets")});
        static const QRegularExpression number(QStringLiteral("uint32 (\\d+)"));
        const QRegularExpressionMatch match = reply ? number.match(*reply) : QRegularExpressionMatch();
        return match.hasMatch() ? pid_t(match.captured(1).toLongLong()) : 0;
    }

    QTemporaryDir m_folder;
    QString m_address;
    pid_t m_busProcess = 0;
    pid_t m_keyringProcess = 0;
};
