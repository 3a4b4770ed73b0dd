// The picture of the rich-text editor's image-link sheet for a reviewer, into the screenshot
// folder (build/<preset>/screenshots), offscreen, Fusion style, 1280×800: a description with a
// picture whose link is being given, the sheet over the dimmed window.
#include "TestEditorServices.h"
#include "editors/NVLEditorRichTextImageLinkController.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/RichTextDocument.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>

namespace {

// The window's size; the editor's margins and the sheet's centring are worked out from it.
constexpr int Width = 1280;
constexpr int Height = 800;

// A small landscape as a PNG data URL, so that the picture shows without a network.
QString pictureDataURL()
{
    // An opaque format suits this, because the sky below fills the whole image and leaves no pixel
    // unset.
    QImage cover(240, 160, QImage::Format_RGB32);
    QPainter painter(&cover);
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(0x5b, 0x9b, 0xd5));
    sky.setColorAt(1, QColor(0x1f, 0x4e, 0x79));
    painter.fillRect(cover.rect(), sky);
    // The ground covers the lowest 40 of 160 rows, so the darkest quarter of the sky's gradient is
    // hidden.
    painter.fillRect(QRect(0, 120, 240, 40), QColor(0x2e, 0x5c, 0x3a));
    painter.setBrush(QColor(0xf4, 0xc4, 0x30));
    // Without this the sun would get an outline in the painter's default pen.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(180, 40), 18, 18);
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    cover.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

class TestImageLinkScreenshot final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void imageLinkSheet()
    {
        // Comes before the window and editor are made, so that both are built in this style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QWidget window;
        window.setGeometry(0, 0, Width, Height);
        // A child of the window, which destroys it at the end of the test.
        auto* editor = new NVLEditorRichTextView(m_services.services(), &window);
        editor->setGeometry(40, 40, Width - 80, Height - 80);
        // The picture's data replaces %1 in the source, and a body that could not be read ends the
        // test here. The paragraphs fill the page behind the sheet.
        QVERIFY(editor
                    ->readHTMLBody(QStringLiteral("<h2>The evening ferry</h2><p><img src=\"%1\" alt=\"Ferry at dusk\" "
                                                  "width=\"240\" height=\"160\" style=\"float: left\" />The last "
                                                  "crossing leaves the harbour at nine. Its timetable changes with "
                                                  "the tides, so check before you travel.</p><p>Tickets are sold on "
                                                  "board; bicycles travel free. In "
                                                  "fog the crossing waits in the harbour until the pilot lets it "
                                                  "go, which can take an hour on an autumn evening.</p><p>The cafe "
                                                  "on the upper deck closes half an hour before arrival.</p><p>"
                                                  "Timetables for the winter months follow in October.</p>")
                                       .arg(pictureDataURL()),
                                   QUrl())
                    .has_value());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The body holds exactly one image, so the first attachment is the one meant; its
        // character position tells the editor which picture gets the link.
        const int position = editor->imageAttachments().first().characterPosition();
        editor->editImageLinkForAttachment(position);
        NVLEditorRichTextImageLinkController* sheet = editor->imageLinkController();
        QVERIFY(sheet && sheet->window());
        QTRY_VERIFY(sheet->window()->isVisible());
        sheet->urlField()->setText(QStringLiteral("https://harbour.example.com/timetable"));
        sheet->openInNewWindowButton()->setChecked(true);
        // Fits the sheet to its content before the grab; the events handled next let the new
        // layout settle.
        sheet->window()->adjustSize();
        QCoreApplication::processEvents();
        QImage picture = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The sheet is a window of its own and is missing from the main grab, so it is taken
        // separately and painted in.
        const QImage child = sheet->window()->grab().toImage();
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        // There is no toolbar here, so the sheet hangs from the top edge.
        const QPoint origin((Width - child.width()) / 2, 0);
        painter.drawImage(origin, child);
        painter.setPen(QColor(0, 0, 0, 70));
        // The outline runs one pixel outside the sheet; with the sheet at row 0 its upper line
        // falls off the picture and three sides show.
        painter.drawRect(QRect(origin, child.size()).adjusted(-1, -1, 0, 0));
        painter.end();
        QVERIFY(picture.save(folder.filePath(QStringLiteral("image-link-sheet.png"))));
        // Ends the sheet while the window and the editor still exist; both go when the function
        // returns.
        sheet->cancelOperation();
    }
};

QTEST_MAIN(TestImageLinkScreenshot)
#include "tst_imagelinkscreenshot.moc"
