/*
 * Drives a real message box with mouse clicks: each row sets the check box's starting state and
 * the first button's alternate title, the label is compared before and after two clicks, and at
 * last the first button is pressed. The answer comes back through a callback into a local
 * optional, which must stay alive until then.
 */
#include "widgets/Alert.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

// The alert box as a person meets it: a first button that says what it does while the check box is
// ticked, following each click on the box, and the answer the completion gets.
class TestAlert final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstButtonFollowsTheCheckBox_data();
    void firstButtonFollowsTheCheckBox();
};

void TestAlert::firstButtonFollowsTheCheckBox_data()
{
    QTest::addColumn<bool>("startsChecked");
    QTest::addColumn<QString>("whenChecked");
    QTest::addColumn<QStringList>("labels");
    // The label before any click, then after each of two clicks on the box.
    QTest::newRow("starts unticked") << false << u"Save Draft"_qs
                                     << QStringList{u"Save to Feed"_qs, u"Save Draft"_qs, u"Save to Feed"_qs};
    QTest::newRow("starts ticked") << true << u"Save Draft"_qs
                                   << QStringList{u"Save Draft"_qs, u"Save to Feed"_qs, u"Save Draft"_qs};
    // An empty alternate title turns the switching off: the label stays the same in either state.
    QTest::newRow("no second title") << true << QString()
                                     << QStringList{u"Save to Feed"_qs, u"Save to Feed"_qs, u"Save to Feed"_qs};
}

void TestAlert::firstButtonFollowsTheCheckBox()
{
    QFETCH(bool, startsChecked);
    QFETCH(QString, whenChecked);
    QFETCH(QStringList, labels);
    QWidget window;
    window.resize(480, 320);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("saveDraftAlert");
    alert.message = QStringLiteral("Do you want to save this item to the feed?");
    // The answer reports a position in this list, 0 for the first entry, whatever order the box
    // lays its buttons out in.
    alert.buttons = {{u"Save to Feed"_qs, UserInteraction::ButtonRole::Default},
                     {u"Cancel"_qs, UserInteraction::ButtonRole::Cancel},
                     {u"Don't Save"_qs, UserInteraction::ButtonRole::Destructive}};
    alert.checkBoxTitle = QStringLiteral("Save as Draft");
    alert.checkBoxName = QStringLiteral("saveDraftAlertCheckBox");
    alert.checkBoxChecked = startsChecked;
    alert.firstButtonWhenChecked = whenChecked;
    std::optional<UserInteraction::AlertAnswer> answered;
    QMessageBox* box =
        Alert::show(alert, &window, [&answered](const UserInteraction::AlertAnswer& answer) { answered = answer; });
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QAbstractButton* first = box->buttons().value(0);
    QVERIFY(first);
    for (QAbstractButton* button : box->buttons()) {
        // The order of buttons() need not be that of the list above, so the first button is found
        // by its accept role.
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            first = button;
        }
    }
    auto* checkBox = box->findChild<QCheckBox*>(QStringLiteral("saveDraftAlertCheckBox"));
    QVERIFY(checkBox);
    QCOMPARE(first->text(), labels.at(0));
    for (qsizetype click = 1; click < labels.size(); ++click) {
        // Four pixels from the left edge hits the indicator; a check box can be wider than its
        // label, and a click in the empty part would do nothing.
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(4, checkBox->height() / 2));
        QCOMPARE(first->text(), labels.at(click));
    }
    QTest::mouseClick(first, Qt::LeftButton);
    QTRY_VERIFY(answered.has_value());
    QCOMPARE(answered->button, 0);
    // Two clicks bring the check box back to where it began, so the answer carries the starting
    // state.
    QCOMPARE(answered->checkBoxChecked, startsChecked);
}

QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
