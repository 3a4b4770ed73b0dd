/*
 * Checks how the enclosure box and the file drop field react to drags, by sending made-up drag
 * events straight to the widgets. Helpers build the mime data and send enter, drop and leave,
 * while a recording delegate gives preset or rule-based answers and keeps the URLs it was handed.
 * The tests can thus compare what a widget accepted with what it asked about. Each test builds its
 * own delegate and widgets; the files made once in initTestCase are shared.
 */
#include "../../ScreenshotFile.h"

#include "itemeditor/NVLEnclosureBox.h"
#include "itemeditor/NVLFileDropTextField.h"
#include "itemeditorcore/EnclosureDrops.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes what the widgets ask about and writes down what they handed over.
class RecordingDelegate final : public NVLEnclosureBoxDelegate, public NVLFileDropTextFieldDelegate {
public:
    // Answers by the application's own upload rule instead of a preset flag, which is what refuses
    // the folder in the box test. The URL is noted first, so refusals are counted too.
    bool enclosureBoxCanAcceptURL(NVLEnclosureBox*, const QUrl& fileURL) override
    {
        asked.append(fileURL);
        return EnclosureDrops::canUploadEnclosureFile(fileURL);
    }
    bool enclosureBoxAcceptURL(NVLEnclosureBox*, const QUrl& fileURL) override
    {
        taken.append(fileURL);
        return answer;
    }
    bool fileDropFieldShouldAcceptFileURLs(NVLFileDropTextField*, const QList<QUrl>& fileURLs) override
    {
        // Lists are appended flat, so a second query for the same two files would leave four
        // entries and fail the comparison.
        asked.append(fileURLs);
        return acceptFields;
    }
    bool fileDropFieldAcceptFileURLs(NVLFileDropTextField*, const QList<QUrl>& fileURLs) override
    {
        taken.append(fileURLs);
        return answer;
    }

    QList<QUrl> asked;
    QList<QUrl> taken;
    // Governs whether the field takes a drag on entering; answer below decides the outcome of a
    // drop, for field and box alike.
    bool acceptFields = true;
    bool answer = true;
};

// An empty list or text leaves that format out altogether. The caller keeps ownership and must
// hold the data until the events are sent, as they carry only a pointer.
std::unique_ptr<QMimeData> dragData(const QList<QUrl>& urls, const QString& text = QString())
{
    auto data = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    return data;
}

// Sends a drag entering the widget's middle; whether it was accepted.
bool enter(QWidget* widget, const QMimeData* data)
{
    // sendEvent delivers synchronously, so the event can live on the stack and its accepted state
    // is final on return.
    QDragEnterEvent event(widget->rect().center(), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Whether the drop was accepted. An accepted enter has to come first, because QApplication passes
// a drop to the widget that took the drag.
bool drop(QWidget* widget, const QMimeData* data)
{
    QDropEvent event(QPointF(widget->rect().center()), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

void leave(QWidget* widget)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(widget, &event);
}

// A window with the field beside another line edit, the focus in one of the two.
struct FieldWindow {
    QWidget window;
    // Both widgets have no parent until open adds them to the layout; from then on the window owns
    // and deletes them.
    QLineEdit* other = new QLineEdit;
    NVLFileDropTextField* field = new NVLFileDropTextField;

    // False if the window is not exposed or the focus does not settle in time. The window is
    // activated before the focus is set, since a widget has keyboard focus only in the active
    // window, and activation can arrive late, hence the final wait.
    bool open(NVLFileDropTextFieldDelegate* delegate, bool focused)
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        field->setFileDropDelegate(delegate);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        (focused ? static_cast<QWidget*>(field) : other)->setFocus();
        return QTest::qWaitFor([&] { return field->hasFocus() == focused; });
    }
};

} // namespace

class TestEnclosureDrops final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void boxTakesOneFile_data();
    void boxTakesOneFile();
    void boxDropAndHighlight();
    void fieldHandsFilesToItsDelegate_data();
    void fieldHandsFilesToItsDelegate();
    void fieldLeavesTextToTheLineEdit_data();
    void fieldLeavesTextToTheLineEdit();

private:
    // Holds the two sample files and also serves as the folder in the refused-folder case.
    QTemporaryDir m_dir;
    QUrl m_file;
    QUrl m_otherFile;
};

void TestEnclosureDrops::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& name : {QStringLiteral("tone.mp3"), QStringLiteral("other.mp3")}) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
    }
    m_file = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tone.mp3")));
    m_otherFile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("other.mp3")));
}

// The delegateAsked column tells two refusals apart: 0 means the box turned the drag down by
// itself, 1 means it asked and the delegate said no.
void TestEnclosureDrops::boxTakesOneFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("delegateAsked");
    QTest::newRow("one file") << QStringLiteral("file") << true << 1;
    QTest::newRow("two files") << QStringLiteral("two") << false << 0;
    QTest::newRow("web address") << QStringLiteral("web") << false << 0;
    QTest::newRow("text") << QStringLiteral("text") << false << 0;
    QTest::newRow("folder refused by the delegate") << QStringLiteral("folder") << false << 1;
}

void TestEnclosureDrops::boxTakesOneFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QFETCH(int, delegateAsked);
    std::unique_ptr<QMimeData> data;
    // The text case carries the path of the same existing file, so only the format differs from
    // the accepted case. The last branch is the folder.
    if (kind == QLatin1String("file"))
        data = dragData({m_file});
    else if (kind == QLatin1String("two"))
        data = dragData({m_file, m_otherFile});
    else if (kind == QLatin1String("web"))
        data = dragData({QUrl(QStringLiteral("https://example.com/tone.mp3"))});
    else if (kind == QLatin1String("text"))
        data = dragData({}, m_file.toLocalFile());
    else
        data = dragData({QUrl::fromLocalFile(m_dir.path())});

    RecordingDelegate delegate;
    NVLEnclosureBox box;
    box.setDelegate(&delegate);
    box.resize(300, 60);
    QCOMPARE(enter(&box, data.get()), accepted);
    QCOMPARE(box.isDragging(), accepted);
    QCOMPARE(box.showDragLayer(), accepted);
    QCOMPARE(delegate.asked.size(), delegateAsked);
    leave(&box);
    QVERIFY(!box.isDragging());
}

void TestEnclosureDrops::boxDropAndHighlight()
{
    // Declared before the window so that it outlives the box that refers to it.
    RecordingDelegate delegate;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Enclosure"));
    auto* layout = new QHBoxLayout(&window);
    auto* box = new NVLEnclosureBox;
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->addWidget(new QLabel(QStringLiteral("Drop a media file here")));
    layout->addWidget(box);
    box->setDelegate(&delegate);
    window.resize(420, 90);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto data = dragData({m_file});
    QVERIFY(enter(box, data.get()));
    QVERIFY(box->showDragLayer());
    // The highlight is drawn: the middle of the border carries the focus colour.
    const QImage lit = box->grab().toImage();
    const QColor focus = box->palette().color(QPalette::Highlight);
    // Samples the second pixel row at half the width. Red and blue may each differ by up to 39
    // from the palette's colour: against a red of 48, 87 passes and 88 fails.
    const QColor edge = lit.pixelColor(lit.width() / 2, 1);
    QVERIFY2(qAbs(edge.red() - focus.red()) < 40 && qAbs(edge.blue() - focus.blue()) < 40,
             qPrintable(edge.name() + QStringLiteral(" vs ") + focus.name()));
    // Taken before the drop, while the highlight is still showing.
    saveScreenshot(window, QStringLiteral("enclosure-drop-highlight"));

    QVERIFY(drop(box, data.get()));
    QCOMPARE(delegate.taken, QList<QUrl>{m_file});
    QVERIFY(!box->isDragging());

    // The delegate's answer is the drop's success.
    delegate.answer = false;
    // The first drop ended the drag, so a new enter is needed. It is still accepted, because
    // answer affects the drop alone.
    QVERIFY(enter(box, data.get()));
    QVERIFY(!drop(box, data.get()));
    // A refused drop must clear the highlight just as a successful one does.
    QVERIFY(!box->showDragLayer());

    // A widget inside that takes a drag lights the whole row, and only while it says so.
    box->setSubviewAcceptingDrag(true);
    // The layer shows although the box itself has no drag, so showDragLayer and isDragging must
    // stay separate states.
    QVERIFY(box->showDragLayer());
    QVERIFY(!box->isDragging());
    box->setSubviewAcceptingDrag(false);
    QVERIFY(!box->showDragLayer());
    const QImage plain = box->grab().toImage();
    // The same pixel has to change once the highlight goes, which shows that the colour sampled
    // earlier was not simply the frame's.
    QVERIFY(plain.pixelColor(plain.width() / 2, 1) != edge);
}

// Crosses focus with the delegate's decision, as the outcome must follow the delegate whichever
// widget has the focus.
void TestEnclosureDrops::fieldHandsFilesToItsDelegate_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("delegateAccepts");
    QTest::newRow("unfocused") << false << true;
    QTest::newRow("focused") << true << true;
    QTest::newRow("unfocused, refused") << false << false;
    QTest::newRow("focused, refused") << true << false;
}

void TestEnclosureDrops::fieldHandsFilesToItsDelegate()
{
    QFETCH(bool, focused);
    QFETCH(bool, delegateAccepts);
    RecordingDelegate delegate;
    delegate.acceptFields = delegateAccepts;
    FieldWindow window;
    NVLFileDropTextField* field = window.field;
    // Existing text makes any insertion or replacement by the drop visible at the end.
    field->setText(QStringLiteral("https://example.com/old.mp3"));
    QVERIFY(window.open(&delegate, focused));

    const auto data = dragData({m_file, m_otherFile});
    QCOMPARE(enter(field, data.get()), delegateAccepts);
    // Checked before the drop, so the list reflects the enter alone: one query with both files in
    // their order.
    QCOMPARE(delegate.asked, (QList<QUrl>{m_file, m_otherFile}));
    // A refused enter is not followed by a drop, as in a real drag.
    if (delegateAccepts) {
        QVERIFY(drop(field, data.get()));
        QCOMPARE(delegate.taken, (QList<QUrl>{m_file, m_otherFile}));
    }
    // The path never becomes the field's text.
    QCOMPARE(field->text(), QStringLiteral("https://example.com/old.mp3"));
}

void TestEnclosureDrops::fieldLeavesTextToTheLineEdit_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("unfocused") << false;
    QTest::newRow("focused") << true;
}

void TestEnclosureDrops::fieldLeavesTextToTheLineEdit()
{
    QFETCH(bool, focused);
    RecordingDelegate delegate;
    FieldWindow window;
    NVLFileDropTextField* field = window.field;
    QVERIFY(window.open(&delegate, focused));

    const auto data = dragData({}, QStringLiteral("https://example.com/new.mp3"));
    QVERIFY(enter(field, data.get()));
    // A real drag sends moves between enter and drop, so the line edit gets one here too; its
    // acceptance is not checked.
    QDragMoveEvent move(field->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QVERIFY(drop(field, data.get()));
    // Plain text must bypass the delegate entirely, on entering as well as on dropping.
    QVERIFY(delegate.asked.isEmpty());
    QVERIFY(delegate.taken.isEmpty());
    // The field starts out empty, so the inserted text is its whole content.
    QCOMPARE(field->text(), QStringLiteral("https://example.com/new.mp3"));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestEnclosureDrops)
#include "tst_enclosuredrops.moc"
