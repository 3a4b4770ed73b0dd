/*
 * Drives the link and image sheets through the path a user takes: a command on the editor goes to
 * its delegate, which runs the sheet on that editor, and Insert or Cancel then decides what the
 * text holds. The tests compare the resulting source exactly, in HTML and in Markdown, along with
 * the recent links and images kept in the standard defaults. Two further tests cover the toolbar
 * menus built from those recents. Each test gets a new window, editor and set of sheets, while the
 * defaults are shared and have to be emptied after each one. Sheets and their options change state
 * with a delay, so closing and toggling are waited for.
 */
#include "TestEditorServices.h"
#include "editors/DescriptionSheets.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLHTMLImageWindowController.h"
#include "editors/NVLHTMLLinkWindowController.h"
#include "editors/NVLInsertTagToolbarViewController.h"
#include "editors/NVLSheetTextField.h"
#include "editors/SheetOptionsArea.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/UserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// The description controller's part: the sheets run for the editor.
class SheetsDelegate final : public NVLEditorHTMLTextViewDelegate {
public:
    SheetsDelegate(const EditorServices& services, NVLEditorHTMLTextView* editor) : sheets(services), m_editor(editor)
    {
    }
    bool implements(Method method) const override
    {
        // Only these two commands are answered; the other methods stay unclaimed.
        return method == Method::InsertLink || method == Method::InsertImage;
    }
    void editorHTMLTextViewInsertLink(QWidget*, const NVLHTMLTag* existing, const QString& valueString) override
    {
        // The mode is read at each command, so a test can switch to Markdown after the delegate
        // has been made.
        sheets.insertLink(m_editor, existing, valueString, m_editor->useMarkdown());
    }
    void editorHTMLTextViewInsertImage(QWidget*, const NVLHTMLTag* existing) override
    {
        sheets.insertImage(m_editor, existing, m_editor->useMarkdown());
    }
    // Public, because the tests take the sheets' controllers from here.
    DescriptionSheets sheets;

private:
    // Not owned; the window destroys the editor.
    NVLEditorHTMLTextView* m_editor;
};

// Sends real key events, so the field's reactions to typing run as they would for a user. Text
// already in the field is not cleared first.
void typeInto(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

// The link and image sheets on a real window, offscreen: what they show for the selection, what
// Insert and Cancel leave in the editor, and the options that stay open between showings.
class TestHTMLSheets final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so options left open or a changed editor mode cannot reach the next
    // one.
    void init();
    void cleanup();
    void linkSheetInsertsAroundTheSelection();
    void linkSheetEditsTheSelectedLink();
    void linkSheetOptionsCarryOver();
    void linkSheetInMarkdown();
    void cancelLeavesTheText();
    void imageSheetInsertsAnImage();
    void imageSheetNeedsAWebAddressToMeasure();
    void insertLinkMenu();
    void insertImageMenu();

private:
    TestEditorServices m_services;
    // Owns the editor and the toolbars; deleted in cleanup().
    QMainWindow* m_window = nullptr;
    NVLEditorHTMLTextView* m_editor = nullptr;
    std::unique_ptr<SheetsDelegate> m_delegate;
};

// Builds the window, the editor and the delegate anew. The window has to be really shown, since
// the tests depend on focus and on sheets opening over it.
void TestHTMLSheets::init()
{
    m_window = new QMainWindow;
    m_editor = new NVLEditorHTMLTextView(m_services.services());
    m_window->setCentralWidget(m_editor);
    m_delegate = std::make_unique<SheetsDelegate>(m_services.services(), m_editor);
    m_editor->setEditorDelegate(m_delegate.get());
    m_window->resize(700, 400);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Runs after each test, also after a failed one, so a check that stops a test early leaves nothing
// behind for the next.
void TestHTMLSheets::cleanup()
{
    // The delegate points to the editor, so it is dropped before the window takes the editor with
    // it.
    m_delegate.reset();
    delete m_window;
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // The defaults outlive the window. A default target left here would change the markup later
    // tests expect, and leftover recents would break the menu test, which begins with an empty
    // list.
    defaults.remove(SourceEditorRules::DefaultLinkTargetKey);
    defaults.remove(SourceEditorRules::DefaultLinkRelAttributeKey);
    NVLHTMLTag::clearRecentLinkTags(defaults);
    NVLHTMLTag::clearRecentImageTags(defaults);
}

void TestHTMLSheets::linkSheetInsertsAroundTheSelection()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // Set before the command, as the sheet takes its starting target from the defaults when it
    // opens.
    defaults.setValue(SourceEditorRules::DefaultLinkTargetKey, QStringLiteral("_blank"));
    m_editor->setPlainText(QStringLiteral("read this page now"));
    QTextCursor cursor = m_editor->textCursor();
    // "read " takes five places and "this page" nine, so the selection runs from 5 to 14.
    cursor.setPosition(5);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    // A command the editor gives no answer for counts as not available here.
    QVERIFY(m_editor->validateCommand({QStringLiteral("insertLink")}).value_or(false));
    m_editor->performCommand({QStringLiteral("insertLink")});

    NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
    QVERIFY(sheet != nullptr && sheet->window() != nullptr);
    QDialog* dialog = sheet->window();
    // Modal to its window only, and a child of it, as a sheet should be.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), m_window);
    QCOMPARE(sheet->textField()->text(), QStringLiteral("this page"));
    // The default target ticks the box; Insert waits for an address.
    QVERIFY(sheet->openInNewWindowButton()->isChecked());
    QVERIFY(!sheet->openInNewWindowButton()->isHidden());
    QVERIFY(!sheet->insertButton()->isEnabled());
    // Return in the URL field, still being typed in, inserts what it holds.
    typeInto(sheet->urlField(), QStringLiteral("https://example.com/a?b=1&c=2"));
    QVERIFY(sheet->insertButton()->isEnabled());
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    // The sheet closes after the key event has returned, so its end is waited for before the text
    // is read.
    QTRY_VERIFY(sheet->window() == nullptr);
    // The ampersand typed in the address is escaped as "&amp;" in the source, while the recent
    // link checked below keeps it as typed.
    QCOMPARE(m_editor->toPlainText(),
             QStringLiteral("read <a href=\"https://example.com/a?b=1&amp;c=2\" target=\"_blank\">this page</a> now"));
    const QList<NVLHTMLTag> recents = NVLHTMLTag::recentLinkTags(defaults);
    QCOMPARE(recents.size(), 1);
    QCOMPARE(recents.first().attribute(QStringLiteral("href")), QStringLiteral("https://example.com/a?b=1&c=2"));
}

void TestHTMLSheets::linkSheetEditsTheSelectedLink()
{
    const QString link = QStringLiteral("<a href=\"https://example.com/\" target=\"frame\" rel=\"me\">old</a>");
    m_editor->setPlainText(link);
    // The whole element is selected, so the sheet takes it as an existing link and fills its
    // fields from it.
    m_editor->selectAll();
    m_editor->performCommand({QStringLiteral("insertLink")});
    NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
    QVERIFY(sheet->window() != nullptr);
    QCOMPARE(sheet->urlField()->text(), QStringLiteral("https://example.com/"));
    QCOMPARE(sheet->textField()->text(), QStringLiteral("old"));
    // Its target is not "_blank": the box is off, and with the options closed the target goes.
    QVERIFY(!sheet->openInNewWindowButton()->isChecked());
    QCOMPARE(sheet->targetField()->text(), QStringLiteral("frame"));
    sheet->textField()->setText(QStringLiteral("new"));
    QTest::mouseClick(sheet->insertButton(), Qt::LeftButton);
    QTRY_VERIFY(sheet->window() == nullptr);
    // The rel attribute goes as well as the target: both belong to the closed options. Only the
    // address and the new text remain.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("<a href=\"https://example.com/\">new</a>"));
}

void TestHTMLSheets::linkSheetOptionsCarryOver()
{
    m_editor->performCommand({QStringLiteral("insertLink")});
    NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
    QVERIFY(!sheet->isOptionsVisible());
    // Closed options are squeezed to a height of zero, not taken out of the sheet.
    QCOMPARE(sheet->optionsView()->maximumHeight(), 0);
    QTest::mouseClick(sheet->toggleOptionsButton(), Qt::LeftButton);
    // The box gives way to the target field as soon as the button is clicked, while the options
    // themselves are waited for on the next line.
    QVERIFY(sheet->openInNewWindowButton()->isHidden());
    QTRY_VERIFY(sheet->isOptionsVisible());
    QVERIFY(sheet->optionsView()->height() > 0);
    QCOMPARE(sheet->toggleOptionsButton()->arrowType(), Qt::DownArrow);
    typeInto(sheet->urlField(), QStringLiteral("https://example.com/"));
    typeInto(sheet->relField(), QStringLiteral("nofollow"));
    typeInto(sheet->titleField(), QStringLiteral("T"));
    sheet->insertLink();
    QTRY_VERIFY(sheet->window() == nullptr);
    // Nothing was selected and no text was typed, so the link is written with empty content. Its
    // attributes follow as address, rel and title.
    QCOMPARE(m_editor->toPlainText(),
             QStringLiteral("<a href=\"https://example.com/\" rel=\"nofollow\" title=\"T\"></a>"));

    // The next showing opens with the options open.
    m_editor->performCommand({QStringLiteral("insertLink")});
    // The same controller pointer is used as before: a second showing gets a new window from the
    // same controller, which is how the options' state carries over.
    QVERIFY(sheet->window() != nullptr);
    QVERIFY(sheet->isOptionsVisible());
    QVERIFY(sheet->optionsView()->isOpen());
    QVERIFY(sheet->openInNewWindowButton()->isHidden());
    // Closing them again brings the box back.
    sheet->toggleOptions();
    QTRY_VERIFY(!sheet->isOptionsVisible());
    QVERIFY(!sheet->openInNewWindowButton()->isHidden());
    sheet->cancelOperation();
    QTRY_VERIFY(sheet->window() == nullptr);
}

void TestHTMLSheets::linkSheetInMarkdown()
{
    // Has to come before the command, because the delegate passes on the mode it finds then.
    m_editor->setUseMarkdown(true);
    m_editor->performCommand({QStringLiteral("insertLink")});
    NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
    QVERIFY(sheet->useMarkdown());
    QVERIFY(sheet->openInNewWindowButton()->isHidden());
    sheet->toggleOptions();
    QTRY_VERIFY(sheet->isOptionsVisible());
    typeInto(sheet->titleField(), QStringLiteral("Home"));
    // Closes the options after the title is typed, to show that this does not discard it.
    sheet->toggleOptions();
    QTRY_VERIFY(!sheet->isOptionsVisible());
    // Never shown in Markdown, and the title still counts with the options closed.
    QVERIFY(sheet->openInNewWindowButton()->isHidden());
    typeInto(sheet->urlField(), QStringLiteral("https://example.com/"));
    typeInto(sheet->textField(), QStringLiteral("site"));
    sheet->insertLink();
    QTRY_VERIFY(sheet->window() == nullptr);
    // The title goes in quotes after the address, within the same parentheses.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("[site](https://example.com/ \"Home\")"));
}

void TestHTMLSheets::cancelLeavesTheText()
{
    m_editor->setPlainText(QStringLiteral("keep"));
    m_editor->performCommand({QStringLiteral("insertLink")});
    NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
    typeInto(sheet->urlField(), QStringLiteral("https://example.com/"));
    // Escape goes to the dialog and not to the field, and has to act as Cancel.
    QTest::keyClick(sheet->window(), Qt::Key_Escape);
    QTRY_VERIFY(sheet->window() == nullptr);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("keep"));
    // A cancelled link must not be remembered either, although an address had been typed.
    QVERIFY(NVLHTMLTag::recentLinkTags(nvl::UserDefaults::standardUserDefaults()).isEmpty());
}

void TestHTMLSheets::imageSheetInsertsAnImage()
{
    // The style holds a margin as well as the float, and the width is a percentage, so reading and
    // writing back are both put to the test.
    m_editor->setPlainText(
        QStringLiteral("<img src=\"https://example.com/a.png\" alt=\"A\" style=\"margin: 2px; float: "
                       "right\" width=\"50%\"/>"));
    m_editor->selectAll();
    m_editor->performCommand({QStringLiteral("insertImage")});
    NVLHTMLImageWindowController* sheet = m_delegate->sheets.imageController();
    QVERIFY(sheet != nullptr && sheet->window() != nullptr);
    QCOMPARE(sheet->window()->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->srcField()->text(), QStringLiteral("https://example.com/a.png"));
    // The number field keeps only the 50 of "50%", which is why the width is written back below as
    // plain "50".
    QCOMPARE(sheet->widthField()->value(), 50);
    // Id 2 is the float to the right, read from among the other style declarations.
    QCOMPARE(sheet->floatControl()->checkedId(), 2);
    // No alternative text, no Insert.
    sheet->altTextField()->setText(QString());
    QVERIFY(!sheet->insertButton()->isEnabled());
    typeInto(sheet->altTextField(), QStringLiteral("Logo"));
    QVERIFY(sheet->insertButton()->isEnabled());
    // With the options open the size and the float are written, the style as the float alone.
    sheet->toggleOptions();
    QTRY_VERIFY(sheet->isOptionsVisible());
    // Enters a height where the original tag had none, so the result must gain that attribute.
    sheet->heightField()->setValue(30);
    QTest::mouseClick(sheet->insertButton(), Qt::LeftButton);
    QTRY_VERIFY(sheet->window() == nullptr);
    // The margin is gone, as the style is written anew from the float control, and the address is
    // unchanged.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("<img src=\"https://example.com/a.png\" alt=\"Logo\" width=\"50\" "
                                                     "height=\"30\" style=\"float: right\"/>"));
    QCOMPARE(NVLHTMLTag::recentImageTags(nvl::UserDefaults::standardUserDefaults()).size(), 1);
}

void TestHTMLSheets::imageSheetNeedsAWebAddressToMeasure()
{
    m_editor->performCommand({QStringLiteral("insertImage")});
    NVLHTMLImageWindowController* sheet = m_delegate->sheets.imageController();
    QStringList alerts;
    // Each failure adds two strings, the message and then its explanation, which is the pair
    // compared in the loop.
    connect(sheet, &NVLHTMLImageWindowController::fetchDidFail, this,
            [&alerts](const QString& message, const QString& informative) { alerts << message << informative; });
    // A file address has the wrong scheme and a relative one has none; both have to be turned down
    // in the same way.
    for (const QString& address : {QStringLiteral("file:///tmp/a.png"), QStringLiteral("a.png")}) {
        alerts.clear();
        sheet->srcField()->setText(address);
        sheet->fetchDimensions();
        // Compared without waiting: the refusal is reported before fetchDimensions returns, and no
        // fetch is left running.
        QCOMPARE(alerts, QStringList({QStringLiteral("An HTTP or HTTPS URL is required."),
                                      QStringLiteral("Make sure the URL is located on a web server and try again.")}));
        QVERIFY(!sheet->isFetching());
    }
    // The alert is a sheet on the image sheet; answering it leaves the sheet open.
    QMessageBox* box = sheet->window()->findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    box->accept();
    QVERIFY(sheet->window() != nullptr);
    sheet->cancelOperation();
    QTRY_VERIFY(sheet->window() == nullptr);
}

void TestHTMLSheets::insertLinkMenu()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    auto* toolbar = m_window->addToolBar(QStringLiteral("Item"));
    auto* control = new NVLInsertLinkToolbarViewController(nvl::UserDefaults::standardUserDefaults(), m_window);
    toolbar->addWidget(control->view());
    m_editor->setFocus();
    // The control acts on the editor that has the focus, so the test cannot go on before it
    // arrives.
    QTRY_VERIFY(m_editor->hasFocus());
    control->menuNeedsUpdate();
    // An empty list still gives one action, a disabled one that only says so.
    QCOMPARE(control->recentsMenu()->actions().size(), 1);
    QCOMPARE(control->recentsMenu()->actions().first()->text(), QStringLiteral("No Recent Links"));
    QVERIFY(!control->recentsMenu()->actions().first()->isEnabled());

    // Eleven links: the ten newest, newest first, each labelled and with its address as tooltip.
    for (int index = 0; index < 11; ++index) {
        NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
        tag.setAttribute(QStringLiteral("href"), QStringLiteral("https://example.com/%1").arg(index));
        tag.setAttribute(QStringLiteral("title"), QStringLiteral("Page %1").arg(index));
        tag.setValue(QStringLiteral("text %1").arg(index));
        NVLHTMLTag::addRecentLinkTag(tag, defaults);
    }
    control->menuNeedsUpdate();
    QList<QAction*> actions = control->recentsMenu()->actions();
    // Ten links, a separator and Clear Recents make twelve.
    QCOMPARE(actions.size(), 12);
    QCOMPARE(actions.first()->text(), QStringLiteral("Page 10"));
    QCOMPARE(actions.first()->toolTip(), QStringLiteral("https://example.com/10"));
    // Of the links 0 to 10, the newest is first, so position 9 holds Page 1 and Page 0 has dropped
    // out.
    QCOMPARE(actions.at(9)->text(), QStringLiteral("Page 1"));
    QVERIFY(actions.at(10)->isSeparator());
    QCOMPARE(actions.last()->text(), QStringLiteral("Clear Recents"));
    QVERIFY(actions.first()->isEnabled());

    // An entry goes to the focused editor; with Shift, the link without its text.
    control->insertEntry(InsertMenuEntries::linkEntries(NVLHTMLTag::recentLinkTags(defaults)).at(3), false);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("<a href=\"https://example.com/7\" title=\"Page 7\">text 7</a>"));
    // ...and moves to the front.
    QCOMPARE(NVLHTMLTag::recentLinkTags(defaults).first().attribute(QStringLiteral("href")),
             QStringLiteral("https://example.com/7"));
    // Emptied, so that the next comparison sees only the second entry.
    m_editor->clear();
    // Link 7 is now in front and the list runs 7, 10, 9, so position 1 is link 10. The true stands
    // for Shift: the element is written without its text.
    control->insertEntry(InsertMenuEntries::linkEntries(NVLHTMLTag::recentLinkTags(defaults)).at(1), true);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("<a href=\"https://example.com/10\" title=\"Page 10\"></a>"));

    // The plain click opens the editor's link sheet.
    control->validate();
    QVERIFY(control->view()->isEnabled());
    control->insertFromSheet();
    QVERIFY(m_delegate->sheets.linkController() != nullptr && m_delegate->sheets.linkController()->window() != nullptr);
    m_delegate->sheets.linkController()->cancelOperation();
    QTRY_VERIFY(m_delegate->sheets.linkController()->window() == nullptr);

    // Clear Recents empties the list for every window.
    auto* other = new NVLInsertLinkToolbarViewController(nvl::UserDefaults::standardUserDefaults(), m_window);
    actions.last()->trigger();
    other->menuNeedsUpdate();
    QCOMPARE(other->recentsMenu()->actions().size(), 1);
    QCOMPARE(other->recentsMenu()->actions().first()->text(), QStringLiteral("No Recent Links"));
    QVERIFY(NVLHTMLTag::recentLinkTags(defaults).isEmpty());
    delete other;

    // An editor that takes no link disables the control.
    m_editor->setReadOnly(true);
    control->validate();
    QVERIFY(!control->view()->isEnabled());
}

void TestHTMLSheets::insertImageMenu()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    NVLHTMLTag image = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
    image.setAttribute(QStringLiteral("src"), QStringLiteral("https://example.com/logo.png"));
    image.setAttribute(QStringLiteral("alt"), QStringLiteral("Logo"));
    NVLHTMLTag::addRecentImageTag(image, defaults);
    auto* control = new NVLInsertImageToolbarViewController(nvl::UserDefaults::standardUserDefaults(), m_window);
    m_window->addToolBar(QStringLiteral("Item"))->addWidget(control->view());
    m_editor->setFocus();
    QTRY_VERIFY(m_editor->hasFocus());
    control->menuNeedsUpdate();
    const QList<QAction*> actions = control->recentsMenu()->actions();
    // The one image and the two actions that follow the entries.
    QCOMPARE(actions.size(), 3);
    // An image has no text of its own, so its alternative text is the label and its address the
    // tooltip.
    QCOMPARE(actions.first()->text(), QStringLiteral("Logo"));
    QCOMPARE(actions.first()->toolTip(), QStringLiteral("https://example.com/logo.png"));
    // Goes through the menu action itself, where the link test calls insertEntry directly.
    actions.first()->trigger();
    // Here alt comes before src although src was set first, so the order of setting the attributes
    // does not decide the order in the source.
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("<img alt=\"Logo\" src=\"https://example.com/logo.png\"/>"));
    control->insertFromSheet();
    QVERIFY(m_delegate->sheets.imageController()->window() != nullptr);
    m_delegate->sheets.imageController()->cancelOperation();
    QTRY_VERIFY(m_delegate->sheets.imageController()->window() == nullptr);
}

// Supplies main() with the application object and runs the test slots in the order they are
// declared.
QTEST_MAIN(TestHTMLSheets)
#include "tst_htmlsheets.moc"
