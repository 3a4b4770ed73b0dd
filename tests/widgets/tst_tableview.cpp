#include "widgets/NVLTableView.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>

// The editable table every pane uses: a cell being typed into keeps what was typed whatever change
// notice the model sends meanwhile, while the other cells of the notice follow the model.
class TestTableView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedTextSurvivesAChangeNotice_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("right");
        QTest::newRow("the edited cell") << 1 << 1 << 1 << 1;
        QTest::newRow("its row") << 1 << 0 << 1 << 2;
        QTest::newRow("its column") << 0 << 1 << 2 << 1;
        QTest::newRow("the whole table") << 0 << 0 << 2 << 2;
    }

    void typedTextSurvivesAChangeNotice()
    {
        QFETCH(int, top);
        QFETCH(int, left);
        QFETCH(int, bottom);
        QFETCH(int, right);
        QStandardItemModel model(3, 3);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                model.setItem(row, column, new QStandardItem(QStringLiteral("stored %1.%2").arg(row).arg(column)));
            }
        }
        NVLTableView view;
        view.setModel(&model);
        view.setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
        view.resize(600, 200);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Another cell of the notice with an editor that stays open, which is no typing of the person's.
        const QModelIndex shown = model.index(top, left);
        const bool otherEditor = shown != model.index(1, 1);
        if (otherEditor) {
            view.openPersistentEditor(shown);
        }

        view.setCurrentIndex(model.index(1, 1));
        QTest::keyClick(&view, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("urn:tides"));
        // Elsewhere, the values change and the model says so for the range.
        model.blockSignals(true);
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                model.item(row, column)->setText(QStringLiteral("changed %1.%2").arg(row).arg(column));
            }
        }
        model.blockSignals(false);
        Q_EMIT model.dataChanged(model.index(top, left), model.index(bottom, right));
        QCOMPARE(editor->text(), QStringLiteral("urn:tides"));
        if (otherEditor) {
            auto* other = qobject_cast<QLineEdit*>(view.indexWidget(shown));
            QVERIFY(other);
            QCOMPARE(other->text(), QStringLiteral("changed %1.%2").arg(shown.row()).arg(shown.column()));
        }
        QTest::keyClicks(editor, QStringLiteral(":domain"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits after the key.
        QTRY_COMPARE(model.item(1, 1)->text(), QStringLiteral("urn:tides:domain"));
    }
};

QTEST_MAIN(TestTableView)
#include "tst_tableview.moc"
