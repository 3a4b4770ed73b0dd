#pragma once

#include <QString>

// Reports what ends the process: an exception that nothing caught goes to the log (standard
// error, which the log manager sends to the log file) before the process aborts as it would
// have; and, once crash reporting is installed, a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) writes a crash report "<application>-<yyyy-MM-dd-HHmmss>.ips" (UTC) into the report
// folder before the process dies of the signal as before (so core dumps work as they did).
//
// A report holds one line of JSON (app_name, build_version, timestamp), the signal and fault
// address, the thread, the text of an uncaught exception or of a fatal Qt message, and the
// backtrace; never the environment, memory contents or log lines. The folder is 0700, each
// report 0600.
class CVNExceptionHandler final {
public:
    // Installs the exception reporting on first use.
    static CVNExceptionHandler& sharedHandler();

    // Installs the fatal-signal handlers on an alternate stack and prepares everything a report
    // needs, so the handler itself only opens, writes and closes. False when the folder cannot be
    // made or the handlers cannot be installed. Called once, early; a later call changes nothing.
    static bool installCrashReporting(const QString& applicationName, const QString& buildVersion,
                                      const QString& reportFolder);

private:
    CVNExceptionHandler();
};
