#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>

// Windows and the dialogs over them.
class TestWindowExtensions final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { WindowExtensions::returnFocusAfterDialogs(qApp); }

    // A closed sheet gives its window the keyboard back, also when nothing else would (no window manager
    // hands the focus back); a second sheet that follows the first keeps the focus for itself.
    void aClosedSheetGivesItsWindowTheFocusBack()
    {
        QFETCH(bool, followedBySheet);
        QMainWindow window;
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto* sheet = new QDialog(&window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QDialog* next = nullptr;
        if (followedBySheet) {
            QObject::connect(sheet, &QDialog::finished, &window, [&window, &next] {
                next = new QDialog(&window);
                next->setWindowModality(Qt::WindowModal);
                next->open();
                next->activateWindow();
            });
        }
        sheet->accept();
        // What a desktop without a window manager does when a window goes: the focus is nowhere.
        QApplication::setActiveWindow(nullptr);
        if (followedBySheet) {
            QTRY_VERIFY(next && QApplication::activeWindow() == next);
            delete next;
        } else {
            QTRY_COMPARE(QApplication::activeWindow(), &window);
        }
    }
    void aClosedSheetGivesItsWindowTheFocusBack_data()
    {
        QTest::addColumn<bool>("followedBySheet");
        QTest::newRow("alone") << false;
        QTest::newRow("followed by another sheet") << true;
    }
};

QTEST_MAIN(TestWindowExtensions)
#include "tst_windowextensions.moc"
