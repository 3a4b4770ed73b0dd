/*
 * Compares the crash report's request body and the import format's constants with literals spelled
 * out here, so a change to either fails a test before the two sides can disagree. The body cases
 * are table-driven, each row pairing a log and the user's answer with the exact bytes expected.
 * The import check needs no rows.
 */
#include "interchange/CrashReport.h"
#include "interchange/ImportFile.h"
#include "interchange/ImportRecord.h"

#include <QTest>

using namespace nvl::interchange;

// The formats the helper executables share with the application, as both sides must write them.
class tst_Interchange final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void crashReportBody_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("body");
        // A space must become %20, not the plus sign form encoding also knows, and the pairs keep
        // this order.
        QTest::newRow("plain") << "Thread 0 crashed"
                               << "on launch"
                               << "anna@example.org"
                               << QByteArray(
                                      "crashlog=Thread%200%20crashed&comment=on%20launch&email=anna%40example.org");
        // An unescaped = or & inside a value would split the pairs. Empty answers still send their
        // key.
        QTest::newRow("separators and lines") << "a=b&c\nd"
                                              << ""
                                              << "" << QByteArray("crashlog=a%3Db%26c%0Ad&comment=&email=");
        // Escapes cover the UTF-8 bytes, so the single character é yields two: %C3%A9.
        QTest::newRow("non-ASCII") << "é"
                                   << "ü"
                                   << "" << QByteArray("crashlog=%C3%A9&comment=%C3%BC&email=");
    }
    void crashReportBody()
    {
        QFETCH(QString, log);
        QFETCH(QString, comment);
        QFETCH(QString, email);
        QFETCH(QByteArray, body);
        CrashReportAnswer answer;
        answer.send = true;
        answer.comment = comment;
        answer.emailAddress = email;
        QCOMPARE(crashReportRequestBody(log, answer), body);
    }

    // The cloud record carries exactly the import file's keys.
    void importRecordFieldsAreTheImportFileKeys()
    {
        // List equality includes order, so reordering the fields fails too.
        QCOMPARE(ImportRecord::fieldNames(),
                 QStringList({QStringLiteral("feedIdentifier"), QStringLiteral("itemIdentifier"),
                              QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("descriptionText")}));
        QCOMPARE(ImportRecord::RecordType, QStringLiteral("SharletImport"));
        QCOMPARE(ImportFile::Extension, QStringLiteral("nvlimport"));
    }
};

QTEST_GUILESS_MAIN(tst_Interchange)
#include "tst_interchange.moc"
