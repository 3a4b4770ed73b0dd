#pragma once

#include "../TestServers.h"
#include "app/ApplicationLauncher.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QHash>
#include <QStringList>
#include <QTest>

// What every road test shares besides the finder: the servers a path needs, and the start of the
// test program as the application starts.

// The names (as scripts/with-test-servers.sh knows them) of the servers among `needed` that are
// not running for this test.
inline QStringList missingRoadServers(const QStringList& needed)
{
    // The variable scripts/with-test-servers.sh exports once the server answers.
    static const QHash<QString, const char*> variables = {
        {QStringLiteral("keychain"), "NIVOLO_TEST_DBUS_SESSION_BUS_ADDRESS"},
        {QStringLiteral("http"), "NIVOLO_TEST_HTTP_ROOT"},
        {QStringLiteral("sftp"), "NIVOLO_TEST_SFTP_PORT"},
        {QStringLiteral("ftp"), "NIVOLO_TEST_FTP_URL"},
        {QStringLiteral("webdav"), "NIVOLO_TEST_WEBDAV_URL"},
        {QStringLiteral("s3"), "NIVOLO_TEST_S3_ENDPOINT"},
        {QStringLiteral("xmlrpc"), "NIVOLO_TEST_XMLRPC_URL"},
    };
    QStringList missing;
    for (const QString& name : needed) {
        const char* variable = variables.value(name);
        bool running = variable && !qEnvironmentVariableIsEmpty(variable);
        if (name == u"keychain") {
            running = running && nvl::SecretServiceKeychainBackend::isSecretServiceRunning();
        }
        if (!running) {
            missing.append(name);
        }
    }
    return missing;
}

// Skips the test function (fails it under NIVOLO_REQUIRE_TEST_SERVERS=1) unless every server named
// is running: ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"}).
#define ROAD_REQUIRE_SERVERS(...)                                                                                      \
    do {                                                                                                               \
        const QStringList roadMissing = missingRoadServers(QStringList __VA_ARGS__);                                   \
        if (!roadMissing.isEmpty()) {                                                                                  \
            const QByteArray roadMessage =                                                                             \
                "Needs the test servers " + roadMissing.join(u',').toUtf8() + " (scripts/with-test-servers.sh)";       \
            NIVOLO_SKIP_WITHOUT_SERVER(roadMessage.constData());                                                       \
        }                                                                                                              \
    } while (false)

// The test program's main: private folders (which the nivolo processes a path starts inherit), the
// application's names and look, the focus going back to a window when its dialog closes, as
// main() has it, and Qt's own file dialogs, which a test can see and type into where a desktop
// would show its own.
template <class Test>
int runRoadTest(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return runInPrivateFolders<Test>(
        argc, argv, [](QApplication& application) { WindowExtensions::returnFocusAfterDialogs(&application); });
}
