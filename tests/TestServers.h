#pragma once

#include <QtGlobal>
#include <QtTest>

// Whether a missing test server is a failure rather than a reason to skip: CI sets
// NIVOLO_REQUIRE_TEST_SERVERS=1, so that a green run means every integration test ran.
inline bool testServersRequired()
{
    return qEnvironmentVariable("NIVOLO_REQUIRE_TEST_SERVERS") == QLatin1String("1");
}

// Skips the test (or, under NIVOLO_REQUIRE_TEST_SERVERS=1, fails it) because the server it talks to
// is not running.
#define NIVOLO_SKIP_WITHOUT_SERVER(message)                                                                            \
    do {                                                                                                               \
        if (testServersRequired())                                                                                     \
            QFAIL(message);                                                                                            \
        QSKIP(message);                                                                                                \
    } while (false)
