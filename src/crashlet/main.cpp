// Crashlet: answers the application's question whether it crashed since the last report it
// offered. Started by the application as a child process: one request line on standard input,
// the framed crash logs (or nothing) on standard output, exit status 0 when answered.

#include "crashlet/Crashlet.h"
#include "interchange/CrashLogRequest.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifndef NIVOLO_VERSION
#error "NIVOLO_VERSION names the build whose crash logs count"
#endif

using namespace nvl::interchange;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("crashlet: cannot read the request\n", stderr);
        return 2;
    }
    const QByteArray line = input.readLine(CrashLogFolders::MaximumRequestSize);
    const std::optional<CrashLogRequest> request = CrashLogRequest::decode(line);
    if (!request) {
        std::fputs("crashlet: the request is no {\"appName\": …, \"lastReportInterval\": …} line\n", stderr);
        return 2;
    }
    Crashlet crashlet(CrashLogFolders::crashLogFolders(CrashLogFolders::logFolder()), QStringLiteral(NIVOLO_VERSION));
    const std::optional<QString> answer = crashlet.checkForCrashReport(request->appName, request->lastReportInterval);
    if (answer) {
        const QByteArray bytes = answer->toUtf8();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
            std::fflush(stdout) != 0) {
            return 3;
        }
    }
    return 0;
}
