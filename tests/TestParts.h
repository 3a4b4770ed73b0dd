#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <cstdio>

// A long test class run as several ctest entries, so that ctest spreads its scenarios over the
// machine: "--part NAME" runs the functions the class's table gives NAME, "--rest A,B" every
// test function the parts A and B do not name (a new function runs there until it is given a
// part), and neither runs them all. nivolo_add_test's PARTS makes the entries.
namespace TestParts {

inline QStringList testFunctions(const QObject& test)
{
    static const QSet<QString> fixtures{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                        QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList names;
    const QMetaObject* meta = test.metaObject();
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private &&
            method.parameterCount() == 0 && !fixtures.contains(name) && !name.endsWith(QLatin1String("_data"))) {
            names.append(name);
        }
    }
    return names;
}

inline int run(QObject& test, int argc, char** argv, const QHash<QString, QStringList>& parts)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    const qsizetype part = arguments.indexOf(QStringLiteral("--part"));
    const qsizetype rest = arguments.indexOf(QStringLiteral("--rest"));
    const qsizetype option = part >= 0 ? part : rest;
    if (option < 0) {
        return QTest::qExec(&test, arguments);
    }
    if (option + 1 >= arguments.size()) {
        std::fprintf(stderr, "%s needs a value\n", qPrintable(arguments.at(option)));
        return 2;
    }
    const QString value = arguments.at(option + 1);
    arguments.remove(option, 2);
    QStringList functions;
    if (part >= 0) {
        if (!parts.contains(value)) {
            std::fprintf(stderr, "No part %s in the test's table\n", qPrintable(value));
            return 2;
        }
        functions = parts.value(value);
    } else {
        QSet<QString> named;
        for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            for (const QString& function : parts.value(name)) {
                named.insert(function);
            }
        }
        for (const QString& function : testFunctions(test)) {
            if (!named.contains(function)) {
                functions.append(function);
            }
        }
    }
    if (functions.isEmpty()) {
        // QTest runs every function when it is given none.
        std::printf("No test functions in this part\n");
        return 0;
    }
    return QTest::qExec(&test, arguments + functions);
}

} // namespace TestParts

// QTEST_GUILESS_MAIN, run by parts.
#define NIVOLO_TEST_PARTS_MAIN(TestObject, parts)                                                                      \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication application(argc, argv);                                                                      \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return TestParts::run(test, argc, argv, parts);                                                                \
    }
