/*
 * Fills the preview pane with one centred, dimmed text when there is no single item to show. The
 * widgets build their labels through the same helper, and two of them change the text later. The
 * podcast widget also takes files: the drag handlers ask acceptsDrop, and a drop runs performDrop,
 * which makes an item, saves the library and opens the item's window for one file before it turns
 * to the next.
 */
#include "preview/NVLPreviewPlaceholders.h"

#include "library/NVLLibraryManager.h"
#include "preview/NVLPreviewChild.h"
#include "preview/NVLPreviewItemWindows.h"
#include "previewcore/PreviewNavigation.h"
#include "useroperations/ItemOperations.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// A count of -1 means the text has no number form. Any other count picks the form and replaces %n,
// so 3 gives "3 Items Selected" where no translation is loaded.
QString translated(const char* text, int count)
{
    return QCoreApplication::translate("NVLPreviewPlaceholders", text, nullptr, count);
}

// Installs a layout on the parent, so it is called once per widget. The parent owns the layout and
// the label; callers keep a plain pointer.
QLabel* centredLabel(QWidget* parent, const QString& objectName)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false);
    QFont font = label->font();
    // Scales the inherited size, so a 10 pt font becomes 14 pt.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    layout->addWidget(label, 1);
    return label;
}

void makeOpaque(QWidget* widget)
{
    // The pane is opaque under every child, in the text background colour.
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Base);
}

} // namespace

NVLNoSelectionViewController::NVLNoSelectionViewController(QWidget* parent)
    : QWidget(parent), m_label(centredLabel(this, QStringLiteral("noSelectionText")))
{
    setObjectName(QStringLiteral("noSelectionPreview"));
    makeOpaque(this);
    setMessage(QString());
}

// m_message keeps what was passed, so message() is empty while the label shows the default text.
void NVLNoSelectionViewController::setMessage(const QString& message)
{
    m_message = message;
    m_label->setText(message.isEmpty() ? translated("No Selection", -1) : message);
}

QString NVLNoSelectionViewController::shownText() const
{
    return m_label->text();
}

NVLMultipleSelectionPreviewController::NVLMultipleSelectionPreviewController(QWidget* parent)
    : QWidget(parent), m_label(centredLabel(this, QStringLiteral("multipleSelectionText")))
{
    setObjectName(QStringLiteral("multipleSelectionPreview"));
    makeOpaque(this);
}

void NVLMultipleSelectionPreviewController::setSelectedItems(const QList<NVLFeedItem*>& items)
{
    m_items = items;
    m_label->setText(translated("%n Items Selected", int(items.size())));
}

QString NVLMultipleSelectionPreviewController::shownText() const
{
    return m_label->text();
}

NVLEmptyFeedViewController::NVLEmptyFeedViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyFeedPreview"));
    makeOpaque(this);
    centredLabel(this, QStringLiteral("emptyFeedText"))->setText(translated("No Items", -1));
}

NVLEmptyPodcastViewController::NVLEmptyPodcastViewController(const NVLPreviewServices& services, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("emptyPodcastPreview"));
    makeOpaque(this);
    centredLabel(this, QStringLiteral("emptyPodcastText"))
        ->setText(translated("No Episodes\n\nDrop audio or video files here to make a draft episode of each.", -1));
    setAcceptDrops(true);
}

// Without a feed or item windows no drop is taken. An empty list from droppedMediaFiles is how a
// refused drop shows.
bool NVLEmptyPodcastViewController::acceptsDrop(const QList<QUrl>& urls) const
{
    return m_feed && m_services.itemWindows && !PreviewNavigation::droppedMediaFiles(urls).isEmpty();
}

// Checks again, so it can be called without a drag, and m_services.itemWindows can be used below.
// It stops at the first failure: if the second of three files fails, the first keeps its item and
// window and the third is not started.
bool NVLEmptyPodcastViewController::performDrop(const QList<QUrl>& urls)
{
    if (!acceptsDrop(urls)) {
        return false;
    }
    for (const QUrl& file : PreviewNavigation::droppedMediaFiles(urls)) {
        const nvl::Result<NVLFeedItem*> item = ItemOperations::newItem(m_feed, true);
        // Starts as a success, so a missing library manager does not count as a failed save.
        nvl::Result<void> saved = nvl::ok();
        if (!item) {
            saved = nvl::Unexpected(item.error());
        } else if (m_services.libraryManager) {
            saved = m_services.libraryManager->saveLibrary();
        }
        if (!saved) {
            // open() returns at once, so the box must live on the heap; it deletes itself when
            // closed.
            auto* box = new QMessageBox(QMessageBox::Warning, translated("The episode couldn't be made.", -1),
                                        translated("The episode couldn't be made.", -1), QMessageBox::Ok, window());
            box->setInformativeText(saved.error().localizedDescription());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
            return false;
        }
        // The item holds a value here, because its error would have gone into saved above.
        m_services.itemWindows->openWindowForItem(*item, file);
    }
    return true;
}

void NVLEmptyPodcastViewController::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && acceptsDrop(event->mimeData()->urls())) {
        // Names the copy action instead of taking the proposed one, so a source that offers a move
        // is not told its files were moved.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLEmptyPodcastViewController::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() && acceptsDrop(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLEmptyPodcastViewController::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls() && performDrop(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
