/*
 * Checks how an error finds its description, how cancellation is recognised, and how an error
 * carries an underlying one and travels in a Result.
 */
#include "platform/foundation/Error.h"

#include <QTest>

using namespace nvl;

class TestError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptionFallsBackToUserInfoThenGeneric()
    {
        Error explicitText(QStringLiteral("NVLTestErrorDomain"), 10001, QStringLiteral("Broken."));
        QCOMPARE(explicitText.localizedDescription(), QStringLiteral("Broken."));

        // The empty description makes the lookup go on to the user info.
        Error fromInfo(QStringLiteral("NVLTestErrorDomain"), 10002, {},
                       {{ErrorKey::LocalizedDescription, QStringLiteral("From info.")}});
        QCOMPARE(fromInfo.localizedDescription(), QStringLiteral("From info."));

        // With neither text nor user info, the generic description must at least give the code.
        Error bare(QStringLiteral("NVLTestErrorDomain"), 10003);
        QVERIFY(bare.localizedDescription().contains(QStringLiteral("10003")));
    }

    void cancellationAndUnderlyingChain()
    {
        QVERIFY(Error::cancelled().isCancellation());
        // Cancellation is identified by domain and code together.
        QVERIFY(Error::cancelled().is(ErrorDomain::Cocoa, 3072));

        Error outer(QStringLiteral("Outer"), 1, QStringLiteral("outer"));
        outer.setUnderlyingError(Error::posix(ENOENT, QStringLiteral("open")));
        QVERIFY(outer.underlyingError());
        QCOMPARE(outer.underlyingError()->domain(), ErrorDomain::POSIX);
        // The outer error's debug text must include the underlying error, whose text begins with
        // the "open" given above.
        QVERIFY(outer.debugDescription().contains(QStringLiteral("open: ")));

        Result<int> failed = Unexpected(outer);
        QVERIFY(!failed);
        QCOMPARE(failed.error().code(), 1);
    }
};

QTEST_GUILESS_MAIN(TestError)
#include "tst_error.moc"
