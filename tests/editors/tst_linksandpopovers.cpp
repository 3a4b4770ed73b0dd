// The outside-address opener, the link text field, the stack-view text view and the rich-text
// editor's link and image popovers on real widgets, offscreen. Opened addresses land in URL
// handlers of the test, so nothing reaches the desktop.
#include "editors/NVLEditorRichTextImagePopoverController.h"
#include "editors/NVLEditorRichTextLinkPopoverController.h"
#include "editors/NVLLinkTextField.h"
#include "editors/NVLStackViewTextView.h"
#include "widgets/ExternalURL.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Stands in for the desktop's programs and records each address it is handed. It must be a
// QObject, because QDesktopServices calls its handler through the meta-object.
class OpenedURLs final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // Registered by its name as the string "open", so a rename here is not caught by the compiler:
    // the registration in initTestCase() has to change with it.
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// Each scheme that a test opens must be listed, since QDesktopServices hands an address without a
// handler to the desktop. Registration and removal both walk this list.
const QStringList Schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                          QStringLiteral("file"), QStringLiteral("x-custom-app")};

// The question the opener asks over the window, if any is open.
QMessageBox* openQuestion(QWidget* window)
{
    // The search goes by object name through all descendants of the window and gives null when
    // there is no such box. The box must therefore have this window among its parents.
    return window->findChild<QMessageBox*>(QStringLiteral("openExternalURLAlert"));
}

// Finds a button by its exact text, for buttons that are not looked up by a standard role. A title
// with a mnemonic, such as "&Open", would not match "Open"; without a match the result is null.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// The recorder lives as long as the test object, while the window is made anew for every test
// function and data row. Tests parent their widgets to m_window and leave the clean-up to it.
class TestLinksAndPopovers final : public QObject {
    Q_OBJECT

    OpenedURLs m_opened;
    QWidget* m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString& scheme : Schemes) {
            QDesktopServices::setUrlHandler(scheme, &m_opened, "open");
        }
    }

    void cleanupTestCase()
    {
        // Handlers are registered for the whole process, so they are taken back while m_opened
        // still exists.
        for (const QString& scheme : Schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    void init()
    {
        // Addresses recorded by an earlier test or row would break the exact list comparisons
        // below.
        m_opened.urls.clear();
        m_window = new QWidget;
        m_window->resize(600, 300);
        m_window->show();
        // The mouse and visibility checks need a window that is really shown, and show() alone
        // does not wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // Deleting the window also deletes its children: the fields, popovers and question boxes
        // that the tests create with a bare new and never delete.
        delete m_window;
        m_window = nullptr;
    }

    void openerOpensWebAndMailAtOnceAndAsksForTheRest_data()
    {
        // The "asks" column says whether open() must return a question box. False means that the
        // address goes to its handler at once.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("asks");
        QTest::newRow("http") << "http://example.com/a" << false;
        QTest::newRow("https") << "https://example.com/a?b=c" << false;
        QTest::newRow("mailto") << "mailto:editor@example.com" << false;
        // QUrl turns the scheme into lower case when it parses the address, so this row ends at
        // the "https" handler like the one above.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << true;
        QTest::newRow("unknown scheme") << "x-custom-app://run?cmd=1" << true;
    }

    void openerOpensWebAndMailAtOnceAndAsksForTheRest()
    {
        QFETCH(QString, address);
        QFETCH(bool, asks);
        const QUrl url(address);
        QMessageBox* box = ExternalURL::open(url, m_window);
        // A null result stands for "no question", which fits an opened address as well as an
        // ignored one. The recorded list tells the two apart.
        QCOMPARE(box != nullptr, asks);
        if (!asks) {
            // There is no wait here: the handler has to have run, exactly once, before open()
            // returned.
            QCOMPARE(m_opened.urls, QList<QUrl>{url});
            return;
        }
        // Nothing opens before the answer; Cancel is the default and opens nothing.
        QVERIFY(m_opened.urls.isEmpty());
        // open() has already returned while the question is still up, so the box blocks its window
        // but not the caller. That is what lets the test click its buttons.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(box->text().contains(url.toDisplayString()));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        box->button(QMessageBox::Cancel)->click();
        QVERIFY(m_opened.urls.isEmpty());
        // Asked again, Open opens it.
        box = ExternalURL::open(url, m_window);
        // A second box must appear, so the earlier Cancel is not remembered as an answer for this
        // address.
        QVERIFY(box != nullptr);
        buttonTitled(box, QStringLiteral("Open"))->click();
        QCOMPARE(m_opened.urls, QList<QUrl>{url});
    }

    void openerIgnoresEmptyAndSchemelessAddresses()
    {
        QVERIFY(ExternalURL::open(QUrl(), m_window) == nullptr);
        QVERIFY(ExternalURL::open(QUrl(QStringLiteral("example.com/page")), m_window) == nullptr);
        QVERIFY(m_opened.urls.isEmpty());
        QVERIFY(openQuestion(m_window) == nullptr);
    }

    void linkTextFieldShowsTheLinkOverItsTextAndOpensOnClick()
    {
        auto* field = new NVLLinkTextField(m_window);
        field->setText(QStringLiteral("episode.mp3"));
        // The field is 400 wide and the text is checked below to be narrower than 200, which
        // leaves x = 350, 360 and 380 in the blank part.
        field->setGeometry(10, 10, 400, 30);
        field->setLinkURL(QUrl(QStringLiteral("https://example.com/episode.mp3")));
        field->show();
        QSignalSpy enters(field, &NVLLinkTextField::mouseDidEnter);
        QSignalSpy exits(field, &NVLLinkTextField::mouseDidExit);
        const QRect text = field->textRect();
        QVERIFY(text.width() < 200);
        // Entering beside the text tells the host but shows no link; over the text it does.
        QEnterEvent besideText(QPointF(380, 15), QPointF(380, 15), field->mapToGlobal(QPointF(380, 15)));
        QApplication::sendEvent(field, &besideText);
        QCOMPARE(enters.count(), 1);
        QVERIFY(!field->showsLinkLook());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(field, &leave);
        QCOMPARE(exits.count(), 1);
        QEnterEvent overText(text.center(), text.center(), field->mapToGlobal(QPointF(text.center())));
        QApplication::sendEvent(field, &overText);
        QCOMPARE(enters.count(), 2);
        QVERIFY(field->showsLinkLook());
        // Starts the count again for the blank part: the moves to x = 350 and x = 360 must then
        // give 2 exits, although the link look is already gone after the first.
        exits.clear();
        QTest::mouseMove(field, text.center());
        QVERIFY(field->showsLinkLook());
        QVERIFY(field->font().underline());
        QCOMPARE(field->cursor().shape(), Qt::PointingHandCursor);
        // The blank part right of the text is no link: the look goes and the host hears an exit on
        // every movement there.
        QTest::mouseMove(field, QPoint(350, 15));
        QVERIFY(!field->showsLinkLook());
        QVERIFY(!field->font().underline());
        QTest::mouseMove(field, QPoint(360, 15));
        QCOMPARE(exits.count(), 2);
        // An https address needs no question, so the click alone puts it in the list.
        QTest::mouseClick(field, Qt::LeftButton, {}, text.center());
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/episode.mp3"))});

        // A local file named by a feed is asked about first.
        m_opened.urls.clear();
        field->setLinkURL(QUrl(QStringLiteral("file:///home/someone/.ssh/id_rsa")));
        // The text has not changed, so the rectangle measured at the start still marks the
        // clickable area.
        QTest::mouseClick(field, Qt::LeftButton, {}, text.center());
        QVERIFY(m_opened.urls.isEmpty());
        QMessageBox* box = openQuestion(m_window);
        QVERIFY(box != nullptr);
        box->button(QMessageBox::Cancel)->click();
        QVERIFY(m_opened.urls.isEmpty());
    }

    void linkTextFieldWithoutAddressIsAPlainLabel()
    {
        auto* field = new NVLLinkTextField(m_window);
        field->setText(QStringLiteral("No enclosure"));
        field->setGeometry(10, 10, 400, 30);
        field->show();
        // Movement and click both land on the text itself, where a field with an address would
        // show the link look and open it.
        QTest::mouseMove(field, field->textRect().center());
        QVERIFY(!field->showsLinkLook());
        QVERIFY(!field->font().underline());
        QTest::mouseClick(field, Qt::LeftButton, {}, field->textRect().center());
        QVERIFY(m_opened.urls.isEmpty());
        QVERIFY(openQuestion(m_window) == nullptr);
    }

    void stackViewTextViewGrowsWithItsTextAndKeepsNoSelection()
    {
        auto* layout = new QVBoxLayout(m_window);
        auto* view = new NVLStackViewTextView(m_window);
        layout->addWidget(view);
        // The stretch takes up the spare height of the window, so the view gets the height it asks
        // for instead of being pulled to fill the layout.
        layout->addStretch(1);
        // An empty view settles at a height of 20, which the one-line case below takes as its
        // lower bound.
        QTRY_COMPARE(view->height(), 20);
        QVERIFY(view->isReadOnly());
        view->setPlainText(QStringLiteral("A short line."));
        QCoreApplication::processEvents();
        const int oneLine = view->height();
        QVERIFY(oneLine >= 20);
        QString paragraphs;
        for (int i = 0; i < 12; ++i) {
            paragraphs += QStringLiteral("Paragraph %1 of the episode notes, long enough to wrap.\n").arg(i);
        }
        view->setPlainText(paragraphs);
        // The new height may come only after a later layout, hence the retry. Twelve paragraphs
        // need at least twelve lines, so six times the one-line height is a cautious bound.
        QTRY_VERIFY(view->height() > 6 * oneLine);
        // Rounding up keeps the last line whole: a text height of 200.4 needs 201 pixels.
        QCOMPARE(view->height(), qCeil(view->textHeight()));
        // A selection does not survive the next layout of a read-only view.
        QTextCursor cursor = view->textCursor();
        // Selects characters 3 to 20. The append below then causes the new layout that has to
        // clear the selection and put the cursor back at 0.
        cursor.setPosition(3);
        cursor.setPosition(20, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        view->append(QStringLiteral("One more paragraph."));
        QCoreApplication::processEvents();
        QVERIFY(!view->textCursor().hasSelection());
        QCOMPARE(view->textCursor().position(), 0);
    }

    void linkPopoverCommandsCallTheirHandlersThenClose()
    {
        auto* popover = new NVLEditorRichTextLinkPopoverController(m_window);
        // Popup is a combination of bits, so the masked value is compared with the whole pattern
        // and not just tested for being non-zero.
        QCOMPARE(popover->windowFlags() & Qt::Popup, Qt::Popup);
        popover->setDisplayURLString(QStringLiteral("https://example.com/notes"));
        popover->setLinkURL(QUrl(QStringLiteral("https://example.com/notes")));
        QStringList called;
        popover->setEditLinkHandler([&called, popover] {
            // The handler runs while the popover is still open.
            called.append(popover->isVisible() ? QStringLiteral("edit while open") : QStringLiteral("edit"));
        });
        popover->setRemoveLinkHandler([&called] { called.append(QStringLiteral("remove")); });
        // A failed QVERIFY returns from this lambda only; the failure is recorded, but the test
        // goes on.
        const auto show = [this, popover] {
            popover->showRelativeToRect(QRect(m_window->mapToGlobal(QPoint(40, 40)), QSize(60, 16)));
            QVERIFY(popover->isVisible());
        };
        show();
        // The anchor starts at y = 40 and is 16 high, so its lower edge is at 56 and the popover
        // must not cover the link.
        QVERIFY(popover->y() >= m_window->mapToGlobal(QPoint(40, 56)).y());
        QTest::mouseClick(popover->editButton(), Qt::LeftButton);
        QVERIFY(!popover->isVisible());
        show();
        QTest::mouseClick(popover->removeButton(), Qt::LeftButton);
        QVERIFY(!popover->isVisible());
        // The list also proves the order and that each handler ran once. The outer parentheses
        // keep the macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(called, (QStringList{QStringLiteral("edit while open"), QStringLiteral("remove")}));
        QCOMPARE(popover->displayURLString(), QStringLiteral("https://example.com/notes"));

        // Open goes through the opener: a web address at once.
        show();
        QTest::mouseClick(popover->openButton(), Qt::LeftButton);
        QVERIFY(!popover->isVisible());
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/notes"))});

        // Any other scheme after a question over the window.
        m_opened.urls.clear();
        popover->setLinkURL(QUrl(QStringLiteral("x-custom-app://run")));
        show();
        QTest::mouseClick(popover->openButton(), Qt::LeftButton);
        QVERIFY(!popover->isVisible());
        QVERIFY(m_opened.urls.isEmpty());
        // The popover has closed by now, so the question must belong to the window to outlive it.
        QMessageBox* box = openQuestion(m_window);
        QVERIFY(box != nullptr);
        buttonTitled(box, QStringLiteral("Open"))->click();
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl(QStringLiteral("x-custom-app://run"))});

        // Without handlers a command only closes the popover.
        auto* bare = new NVLEditorRichTextLinkPopoverController(m_window);
        bare->show();
        // Neither command has a handler here and neither may try to call one. They run back to
        // back, so the second must also cope with whatever state the first left.
        bare->editLink();
        bare->removeLink();
        QVERIFY(!bare->isVisible());
    }

    void linkPopoverElidesALongAddress()
    {
        auto* popover = new NVLEditorRichTextLinkPopoverController(m_window);
        // The address has 20 + 300 = 320 characters, far more than a popover can show on a line.
        const QString address = QStringLiteral("https://example.com/") + QString(300, QLatin1Char('a'));
        popover->setDisplayURLString(address);
        QCOMPARE(popover->displayURLString(), address);
        // U+2026 is the ellipsis character. Only the title is shortened; displayURLString() above
        // still returns the full address.
        QVERIFY(popover->title().contains(QChar(0x2026)));
        QVERIFY(popover->sizeHint().width() < 800);
    }

    void imagePopoverRetitlesItsLinkButtonAndCallsItsHandlers()
    {
        auto* popover = new NVLEditorRichTextImagePopoverController(m_window);
        popover->setDisplayURLString(QStringLiteral("https://example.com/cover.jpg"));
        // A new popover starts without a link, so the button offers to add one and there is
        // nothing to remove.
        QCOMPARE(popover->linkButton()->text(), QStringLiteral("Add Link…"));
        QVERIFY(!popover->removeLinkButton()->isEnabled());
        popover->showRelativeToRect(QRect(m_window->mapToGlobal(QPoint(40, 40)), QSize(64, 64)));
        // Called while the popover is open: the title and the enabled state must follow at once,
        // not at the next showing.
        popover->setHasLink(true);
        QCOMPARE(popover->linkButton()->text(), QStringLiteral("Edit Link…"));
        QCOMPARE(popover->linkButtonTitle(), QStringLiteral("Edit Link…"));
        QVERIFY(popover->removeLinkButton()->isEnabled());
        QStringList called;
        popover->setEditImageHandler([&called] { called.append(QStringLiteral("image")); });
        popover->setEditLinkHandler([&called] { called.append(QStringLiteral("link")); });
        popover->setRemoveLinkHandler([&called] { called.append(QStringLiteral("unlink")); });
        for (QPushButton* button : {popover->editImageButton(), popover->linkButton(), popover->removeLinkButton()}) {
            // Each command closes the popover, so it is shown again for every button. The remove
            // button reacts only because setHasLink(true) enabled it before; a disabled button
            // ignores clicks.
            popover->showRelativeToRect(QRect(m_window->mapToGlobal(QPoint(40, 40)), QSize(64, 64)));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!popover->isVisible());
        }
        QCOMPARE(called, (QStringList{QStringLiteral("image"), QStringLiteral("link"), QStringLiteral("unlink")}));
    }
};

QTEST_MAIN(TestLinksAndPopovers)
#include "tst_linksandpopovers.moc"
