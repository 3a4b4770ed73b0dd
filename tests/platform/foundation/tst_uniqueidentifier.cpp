/*
 * Checks that generated identifiers are upper-case random UUIDs, first by pattern and uniqueness
 * over many calls, then by parsing one with QUuid.
 */
#include "platform/foundation/UniqueIdentifier.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUuid>

using namespace nvl;

class TestUniqueIdentifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The form every stored identifier has, readable as a random UUID, and never the same twice.
    void randomUUIDsInUpperCase()
    {
        // The fixed 4 marks the random version, and the digit from 8 to B marks the variant.
        static const QRegularExpression Form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
        QSet<QString> seen;
        for (int index = 0; index < 20000; ++index) {
            const QString identifier = UniqueIdentifier::create();
            QVERIFY2(Form.match(identifier).hasMatch(), qPrintable(identifier));
            seen.insert(identifier);
        }
        QCOMPARE(seen.size(), 20000);
        const QString identifier = UniqueIdentifier::create();
        const QUuid uuid(identifier);
        QVERIFY(!uuid.isNull());
        QCOMPARE(uuid.version(), QUuid::Random);
        QCOMPARE(uuid.variant(), QUuid::DCE);
        // QUuid writes lower-case digits, so the text is raised before comparing; equality shows
        // that parsing lost nothing.
        QCOMPARE(uuid.toString(QUuid::WithoutBraces).toUpper(), identifier);
    }
};

QTEST_GUILESS_MAIN(TestUniqueIdentifier)
#include "tst_uniqueidentifier.moc"
