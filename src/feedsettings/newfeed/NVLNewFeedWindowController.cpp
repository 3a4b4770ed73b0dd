/*
 * Runs the new-feed sheet as one dialog whose content changes between a chooser and the editor of
 * the chosen kind. The feed is made in a scratch context below the library's own, and the library
 * gets it when the editor saves. chooseNewFeedKind() makes the feed and its editor,
 * setCurrentViewController() swaps the views, and the endSheet signals of chooser and editors meet
 * in endSheet(). In a first run, cancelling an editor leads back to the chooser, and feeds
 * arriving from elsewhere can end the sheet. The first-run wrapper at the end shows one such sheet
 * at a time and passes on the created feed.
 */
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"

#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"
#include "feedsettings/newfeed/NVLFirstRunNewFeedController.h"
#include "feedsettings/newfeed/NVLNewSparkleFeedViewController.h"
#include "feedsettings/newfeed/NVLNewStandardFeedViewController.h"
#include "feedsettings/podcast/NVLNewPodcastFeedViewController.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "feedsettingscore/NewFeedSheetRules.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Sheet.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace {

// In milliseconds, shared by both fades and the resize so that they end together.
constexpr int SwapDuration = 250;

} // namespace

NVLNewFeedWindowController::NVLNewFeedWindowController(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QDialog(parent), m_library(library), m_services(services),
      m_context(std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue))
{
    setObjectName(QStringLiteral("newFeedSheet"));
    setWindowTitle(tr("New Feed"));
    m_context->setName(QStringLiteral("NVLNewFeedContext"));
    // As a child, the scratch context passes its saves up to the library's context, where
    // createdFeed() looks for the feed.
    m_context->setParentContext(library->managedObjectContext());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The deletes below cannot be left to Qt: child widgets are destroyed by the QWidget base, after
// the members and so after the scratch context.
NVLNewFeedWindowController::~NVLNewFeedWindowController()
{
    // The finished handler empties this list, so it has entries here only if a first-run sheet is
    // destroyed without having finished.
    for (const QMetaObject::Connection& connection : std::as_const(m_libraryWatch)) {
        disconnect(connection);
    }
    // The views observe objects of the scratch context: they go first.
    delete m_standardFeedController;
    delete m_sparkleController;
}

NVLChooseNewFeedKindViewController* NVLNewFeedWindowController::chooser() const
{
    return m_firstRunController ? m_firstRunController : m_chooseKindController;
}

// Null while the chooser is showing, because the cast fails for it.
NVLNewFeedEditorViewController* NVLNewFeedWindowController::editor() const
{
    return qobject_cast<NVLNewFeedEditorViewController*>(m_current.data());
}

void NVLNewFeedWindowController::showSheetOnWindow(bool firstRun, std::function<void(int code)> completion)
{
    m_firstRun = firstRun;
    NVLChooseNewFeedKindViewController* chooser = nullptr;
    if (firstRun) {
        m_firstRunController = new NVLFirstRunNewFeedController(m_services, this);
        m_firstRunController->setCloudCoordinator(m_cloud);
        chooser = m_firstRunController;
        setWindowTitle(tr("Welcome to Nivolo"));
    } else {
        m_chooseKindController = new NVLChooseNewFeedKindViewController(this);
        chooser = m_chooseKindController;
    }
    chooser->createFeedForKind = [this](const QString& kind) { chooseNewFeedKind(kind); };
    connect(chooser, &NVLChooseNewFeedKindViewController::endSheet, this, &NVLNewFeedWindowController::endSheet);
    // The dialog is not visible yet, so the chooser goes in at once, without the animation.
    setCurrentViewController(chooser);
    chooser->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
    if (firstRun) {
        // The library may gain feeds from elsewhere (a cloud download) while the sheet shows.
        nvl::ManagedObjectContext* main = m_library->managedObjectContext();
        const auto watch = [this] { libraryDidSave(); };
        // Either signal leads to the same check. Queued delivery runs it from the event loop, so
        // the sheet is not ended in the middle of a save.
        m_libraryWatch = {connect(main, &nvl::ManagedObjectContext::didSave, this, watch, Qt::QueuedConnection),
                          connect(main, &nvl::ManagedObjectContext::childDidSave, this, watch, Qt::QueuedConnection)};
    }
    setWindowModality(Qt::WindowModal);
    connect(this, &QDialog::finished, this, [this, completion = std::move(completion)](int code) {
        // The watch ends before the completion runs, so a save made by the completion starts no
        // new check in this sheet.
        for (const QMetaObject::Connection& connection : std::as_const(m_libraryWatch)) {
            disconnect(connection);
        }
        m_libraryWatch.clear();
        if (completion) {
            completion(code);
        }
    });
    open();
    raise();
    activateWindow();
    chooser->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

void NVLNewFeedWindowController::libraryDidSave()
{
    const NVLRootFolder* root = m_library->rootFolder();
    // A queued notice can arrive after the sheet has closed, which is why its visibility is part
    // of the rule. A missing root folder counts as having no children.
    if (NewFeedSheetRules::libraryGainedFeeds(m_firstRun, isVisible(), root ? root->orderedChildren().size() : 0)) {
        endSheet(NewFeedSheetRules::LibraryGainedFeeds);
    }
}

// Returns the library context's own object, not the one in the scratch context, which goes away
// with the sheet. The result is null when no kind was chosen, the lookup fails or the object is
// not a feed.
NVLFeed* NVLNewFeedWindowController::createdFeed() const
{
    if (m_feedID.isNull()) {
        return nullptr;
    }
    const nvl::Result<nvl::ManagedObject*> object = m_library->managedObjectContext()->existingObjectWithID(m_feedID);
    return object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
}

void NVLNewFeedWindowController::chooseNewFeedKind(const QString& kind)
{
    // A second double click or Return during the fade must not make a second feed; m_feed is
    // already set by then.
    if (m_feed || !NewFeedKinds::canChoose(kind)) {
        return;
    }
    m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    if (!m_feed || !NewFeedKinds::prepareFeed(m_feed, kind)) {
        return;
    }
    // Kept besides the pointer: createdFeed() finds the saved feed by it in the other context, and
    // returnToChooser() uses it to drop the right one.
    m_feedID = m_feed->objectID();
    NVLNewFeedEditorViewController* editor = nullptr;
    if (kind == NewFeedKinds::SparkleAppcast) {
        m_sparkleController = new NVLNewSparkleFeedViewController(this);
        editor = m_sparkleController;
    } else if (kind == NewFeedKinds::ApplePodcast) {
        m_podcastFeedController = new NVLNewPodcastFeedViewController(m_services, this);
        m_podcastFeedController->overviewController()->setAuthenticationPanel(m_authenticationPanel);
        editor = m_podcastFeedController;
    } else {
        // Every other kind that canChoose() lets through gets the standard editor.
        m_standardFeedController = new NVLNewStandardFeedViewController(this);
        editor = m_standardFeedController;
    }
    editor->setFeed(m_feed);
    connect(editor, &NVLNewFeedEditorViewController::endSheet, this, &NVLNewFeedWindowController::endSheet);
    setCurrentViewController(editor);
}

// With no old view, or while the dialog is hidden, the new view goes straight into the layout.
// Otherwise the views cross-fade while the window changes size, and swapDidEnd() finishes the job.
// A window 400 wide at x 100 that grows to 500 ends at x 50, since floor((400 - 500) * 0.5) is
// -50.
void NVLNewFeedWindowController::setCurrentViewController(QWidget* view)
{
    QWidget* old = m_current;
    if (old == view) {
        return;
    }
    if (m_swap) {
        m_swap->stop();
    }
    view->setParent(this);
    // The style has to be applied first, or the size hint could be that of an unstyled view.
    view->ensurePolished();
    const QSize target = view->sizeHint().expandedTo(view->minimumSizeHint());
    const QRect frame = geometry();
    m_current = view;
    if (!old || !isVisible()) {
        if (old) {
            layout()->removeWidget(old);
            old->hide();
        }
        layout()->addWidget(view);
        view->show();
        resize(target);
        return;
    }
    // The window keeps its top edge and its horizontal centre.
    const QRect targetFrame(frame.x() + int(std::floor((frame.width() - target.width()) * 0.5)), frame.y(),
                            target.width(), target.height());
    // During the animation neither view is in the layout, which would otherwise stretch both to
    // the changing window size. The new view has its final size from the start, so its content
    // does not reflow.
    layout()->removeWidget(old);
    old->setGeometry(0, 0, frame.width(), frame.height());
    view->setGeometry(0, 0, target.width(), target.height());
    auto* fadeOut = new QGraphicsOpacityEffect(old);
    auto* fadeIn = new QGraphicsOpacityEffect(view);
    fadeIn->setOpacity(0);
    old->setGraphicsEffect(fadeOut);
    view->setGraphicsEffect(fadeIn);
    view->show();
    view->raise();
    // Lifts a minimum size that would keep the window from shrinking to a smaller view.
    setMinimumSize(0, 0);
    auto* group = new QParallelAnimationGroup(this);
    const auto animate = [group](QObject* target, const QByteArray& property, const QVariant& from,
                                 const QVariant& to) {
        auto* animation = new QPropertyAnimation(target, property, group);
        animation->setDuration(SwapDuration);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    };
    animate(fadeOut, "opacity", 1.0, 0.0);
    animate(fadeIn, "opacity", 0.0, 1.0);
    animate(this, "geometry", frame, targetFrame);
    // returnToChooser() schedules the old view for deletion right after starting the swap, so it
    // may be gone when the fade ends. The pointer is then null, and swapDidEnd() skips that view.
    QPointer<QWidget> oldView(old);
    connect(group, &QAbstractAnimation::finished, this, [this, oldView, view] { swapDidEnd(oldView, view); });
    m_swap = group;
    // The group deletes itself once stopped, and the three animations it owns go with it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void NVLNewFeedWindowController::swapDidEnd(QWidget* old, QWidget* view)
{
    if (old) {
        old->hide();
        old->setGraphicsEffect(nullptr);
    }
    // Removing the effect also deletes it.
    view->setGraphicsEffect(nullptr);
    layout()->addWidget(view);
    // Only an editor gets the focus here; for the chooser returnToChooser() sets it.
    if (auto* editor = qobject_cast<NVLNewFeedEditorViewController*>(view)) {
        if (QWidget* first = editor->initialFirstResponder()) {
            first->setFocus(Qt::OtherFocusReason);
        }
    }
}

void NVLNewFeedWindowController::keyPressEvent(QKeyEvent* event)
{
    // Escape is the current view's cancel: the editor's, or the chooser's outside the first run
    // (whose chooser has no cancel; Quit says what it does).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_current == chooser() && m_firstRun) {
            event->accept();
            return;
        }
        // Goes through endSheet() and not QDialog's own handling of Escape, so that an editor in a
        // first run leads back to the kinds.
        endSheet(NewFeedSheetRules::Cancelled);
        return;
    }
    QDialog::keyPressEvent(event);
}

void NVLNewFeedWindowController::endSheet(int code)
{
    // In the first run an editor's Cancel goes back to the kinds: only the chooser's Quit quits.
    if (m_firstRun && code == NewFeedSheetRules::Cancelled && m_current && m_current != chooser()) {
        returnToChooser();
        return;
    }
    done(code);
}

void NVLNewFeedWindowController::returnToChooser()
{
    // Taken before the swap, which makes the chooser the current view.
    QWidget* editorView = m_current;
    setCurrentViewController(chooser());
    // The half-made feed goes once its editor, which observes it (and may be the sender of the
    // Cancel), is gone.
    const nvl::ManagedObjectID dropped = m_feedID;
    // Another kind may have been chosen before the old editor is destroyed. If not, the whole
    // scratch context is rolled back; if so, only the dropped feed is discarded and the new one
    // stays. The ID is copied because m_feedID is cleared below.
    connect(editorView, &QObject::destroyed, this, [this, dropped] {
        if (!m_feed) {
            m_context->rollback();
        } else {
            NewFeedSheetRules::discardFeed(*m_context, dropped);
        }
    });
    editorView->deleteLater();
    // The editor is already due for deletion, so the destructor must find nothing here to delete
    // again.
    m_standardFeedController = nullptr;
    m_sparkleController = nullptr;
    m_podcastFeedController = nullptr;
    // chooseNewFeedKind() refuses to work while a feed is set, so this lets the person pick again.
    m_feed = nullptr;
    m_feedID = {};
    chooser()->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

void NVLNewFeedWindowController::done(int code)
{
    // Keeps the animation from resizing and fading a dialog that is closing.
    if (m_swap) {
        m_swap->stop();
    }
    QDialog::done(code);
}

void NVLNewFeedFirstRunSheet::showFirstRunSheet(QWidget* window, Completion completion)
{
    // A call while a sheet is up is ignored, and its completion is not called.
    if (m_sheet) {
        return;
    }
    auto* sheet = new NVLNewFeedWindowController(m_library, m_services, window);
    sheet->setCloudCoordinator(m_cloud);
    sheet->setAuthenticationPanel(m_authenticationPanel);
    m_sheet = sheet;
    sheet->showSheetOnWindow(true, [this, sheet, completion = std::move(completion)](int code) {
        // Looked up while the sheet still exists, since it holds the feed's ID. With any other
        // code the completion gets a null feed.
        NVLFeed* created = code == NewFeedSheetRules::Created ? sheet->createdFeed() : nullptr;
        // The next showing may come from the completion itself.
        m_sheet = nullptr;
        // Deleted later, because this runs inside the sheet's own finished signal.
        sheet->deleteLater();
        if (completion) {
            completion(code, created);
        }
    });
}
