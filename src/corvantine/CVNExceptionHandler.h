#pragma once

// Reports exceptions that nothing caught: the exception's text goes to the log (standard error,
// which the log manager sends to the log file) before the process aborts as it would have.
class CVNExceptionHandler final {
public:
    // Installs the reporting on first use.
    static CVNExceptionHandler& sharedHandler();

private:
    CVNExceptionHandler();
};
