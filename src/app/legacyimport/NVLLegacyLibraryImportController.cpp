/*
 * Runs one library import behind a progress dialog and reports how it ended. The window and sheet
 * forms all lead to importLibraryAtURL, which creates the operation, connects its delegate,
 * progress and completion block, and only then starts it. Questions come in through Answers and go
 * back through callbacks, while the import's end is passed to the main queue, where finishImport
 * picks the outcome, shows an alert if one is due and then calls the caller's completion.
 * Cancelling only asks the operation to stop; the dialog goes away through that same ending.
 */
#include "app/legacyimport/NVLLegacyLibraryImportController.h"

#include "app/legacyimport/NVLLegacyImportOpenPanel.h"

#include "appcore/HelpBook.h"
#include "appcore/LegacyImportQuestions.h"
#include "useroperations/UserInteraction.h"

#include "legacyimport/LegacyImportLogging.h"
#include "legacyimport/NVLLegacyLibraryManager.h"

#include "library/LibraryAccess.h"
#include "model/LibraryLocations.h"
#include "model/NVLFolder.h"
#include "model/feed/NVLFeed.h"

#include "platform/store/ManagedObjectContext.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// The operation's delegate: forwards to the controller on the main queue, and refuses everything
// once the controller is gone (the import then ends as cancelled).
struct NVLLegacyLibraryImportController::Answers final : NVLLegacyLibraryImportDelegate {
    // A plain pointer that the controller's destructor clears; from then on both ask methods below
    // answer false at once.
    NVLLegacyLibraryImportController* controller = nullptr;

    // Asked only through the completions below, which do not hold up the main thread.
    bool allowAccessOutsideLibrary(const QUrl&, bool) override { return false; }
    bool continueWithoutMissingFeed(const QString&) override { return false; }
    // The import waits for this answer, so each path has to lead to a call of it: at once when the
    // controller is gone, otherwise after the user has replied.
    void askToAllowAccessOutsideLibrary(const QUrl& url, bool isFolder, Answer answer) override
    {
        if (!controller) {
            answer(false);
            return;
        }
        controller->askToAllowAccessOutsideLibrary(url, isFolder, std::move(answer));
    }
    void askToContinueWithoutMissingFeed(const QString& feedName, Answer answer) override
    {
        if (!controller) {
            answer(false);
            return;
        }
        controller->askToContinueWithoutMissingFeed(feedName, std::move(answer));
    }
};

NVLLegacyLibraryImportController::NVLLegacyLibraryImportController(LibraryAccess& library, UserInteraction& interaction,
                                                                   QWidget* parent)
    : QDialog(parent), m_library(library), m_interaction(interaction),
      m_runner(QStringLiteral("NVLLegacyLibraryImportController")), m_description(new QLabel(this)),
      m_additionalDescription(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("legacyLibraryImportWindow"));
    setWindowTitle(tr("Import Older Library"));

    m_description->setObjectName(QStringLiteral("progressDescription"));
    QFont bold = m_description->font();
    bold.setBold(true);
    m_description->setFont(bold);
    m_additionalDescription->setObjectName(QStringLiteral("progressAdditionalDescription"));
    m_additionalDescription->setTextInteractionFlags(Qt::NoTextInteraction);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    m_progress->setAccessibleName(tr("Import progress"));
    m_progress->setTextVisible(false);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default, so without this the Enter key could press Cancel
    // and stop the import.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &NVLLegacyLibraryImportController::cancelOperation);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addWidget(m_progress);
    layout->addWidget(m_additionalDescription);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The width follows the font: an average character 8 pixels wide gives a minimum of 480
    // pixels.
    const int em = fontMetrics().averageCharWidth();
    setMinimumWidth(60 * em);
    // No operation exists yet, so this fills the labels and the bar from a default-constructed
    // progress value.
    updateProgress();
}

// Detaches the delegate before cancelling, so that a question the import still asks gets a refusal
// instead of reaching a destroyed controller. The completion block finds its QPointer null
// afterwards, so a caller's completion does not run if the controller is destroyed before the
// import ends.
NVLLegacyLibraryImportController::~NVLLegacyLibraryImportController()
{
    if (m_answers) {
        m_answers->controller = nullptr;
    }
    m_runner.cancel();
}

QUrl NVLLegacyLibraryImportController::customLegacyFileURL()
{
    return NVLLegacyLibraryManager::customLibraryFileURL();
}

bool NVLLegacyLibraryImportController::canImportDefaultLibrary()
{
    return !NVLLegacyLibraryManager::URLForDefaultLibraryImport().isEmpty();
}

// MARK: - Forms

void NVLLegacyLibraryImportController::showAsWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size has to be settled before centring, since moveCenter works from the current
        // width and height.
        adjustSize();
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
    }
    show();
    raise();
    activateWindow();
}

void NVLLegacyLibraryImportController::importDefaultLibrary(Completion completion)
{
    importCustomLibraryAtURL(NVLLegacyLibraryManager::URLForDefaultLibraryImport(), std::move(completion));
}

void NVLLegacyLibraryImportController::importCustomLibraryAtURL(const QUrl& url, Completion completion)
{
    // Both window forms set this, whatever the URL; the sheet forms leave it false. finishImport
    // passes it to outcome(), which also has a cancelled result with instructions.
    m_importingDefaultLibrary = true;
    // The completion runs while the window still exists, so it can query the controller.
    // deleteLater is needed because this lambda can be called from within finishImport, a method
    // of the object being deleted.
    importLibraryAtURL(url, [this, completion = std::move(completion)](bool success) {
        if (completion) {
            completion(success);
        }
        hide();
        deleteLater();
    });
    showAsWindow();
}

void NVLLegacyLibraryImportController::showSheetToImportLibraryAtURL(const QUrl& url,
                                                                     std::function<void(int returnCode)> completion)
{
    // Window modality blocks only a parent's window, so a dialog without a parent has to block the
    // whole application instead.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Connected before the import starts, so no ending is missed. After success done(1) emits
    // finished(1), and the caller's completion gets 1; otherwise it gets 0.
    connect(this, &QDialog::finished, this, [this, completion = std::move(completion)](int result) {
        if (completion) {
            completion(result);
        }
        deleteLater();
    });
    open();
    importLibraryAtURL(url, [this](bool success) { done(success ? 1 : 0); });
}

void NVLLegacyLibraryImportController::showSheetToImportDefaultLibrary(std::function<void(int returnCode)> completion)
{
    showSheetToImportLibraryAtURL(NVLLegacyLibraryManager::URLForDefaultLibraryImport(), std::move(completion));
}

// MARK: - The import

void NVLLegacyLibraryImportController::importLibraryAtURL(const QUrl& url, Completion completion)
{
    // A null result means there is nothing to run: the alert is shown, the completion gets false
    // once it is answered, and no delegate or runner is involved.
    m_operation = NVLLegacyLibraryImportOperation::importOperationForLibraryFileURL(url, m_library);
    if (!m_operation) {
        const nvl::Error error(NVLLegacyLibraryImportOperation::ErrorDomain, 10003,
                               tr("The library is not open, so nothing can be imported into it."));
        m_interaction.showAlert(LegacyImportQuestions::errorAlert(error), nullptr,
                                [completion](const UserInteraction::AlertAnswer&) {
                                    if (completion) {
                                        completion(false);
                                    }
                                });
        return;
    }
    qCInfo(legacyImportLog, "Importing the older library at %s", qUtf8Printable(url.toLocalFile()));
    if (m_importPreferences) {
        m_operation->setPreferencesFileURL(NVLLegacyLibraryManager::olderPreferencesFileURL());
    }
    // The operation gets only a raw pointer to the delegate. The copy of the shared pointer
    // captured in the completion block keeps the delegate alive after the controller has gone, for
    // as long as that block is held.
    m_answers = std::make_shared<Answers>();
    m_answers->controller = this;
    m_operation->setDelegate(m_answers.get());
    // Having the controller as receiver means that a signal emitted on another thread is queued to
    // the controller's own thread, where the widgets may be touched.
    connect(m_operation.get(), &NVLLegacyLibraryImportOperation::progressChanged, this,
            &NVLLegacyLibraryImportController::updateProgress);
    QPointer<NVLLegacyLibraryImportController> self(this);
    // The outer block makes no use of the controller and only passes the work on. The QPointer is
    // tested inside the main queue's block, on the thread that owns the dialog, so the controller
    // cannot be deleted between the test and the call.
    m_operation->setCompletionBlock([self, answers = m_answers, completion = std::move(completion)] {
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, completion] {
            if (self) {
                self->finishImport(completion);
            }
        });
    });
    updateProgress();
    // Started last, because the import runs on its own thread and may ask, report progress or
    // finish as soon as it begins.
    m_runner.start(m_operation);
}

void NVLLegacyLibraryImportController::finishImport(Completion completion)
{
    // Moving the pointer out makes operation() return null from here on, while the local copy
    // keeps the result readable until this method returns.
    const std::shared_ptr<NVLLegacyLibraryImportOperation> operation = std::move(m_operation);
    const auto outcome = LegacyImportQuestions::outcome(
        operation->isCancelled(), operation->operationError().has_value(), m_importingDefaultLibrary);
    const bool success = outcome == LegacyImportQuestions::Outcome::Succeeded;
    // Set before any completion can run, so that a caller may read wasCancelled() inside its
    // completion.
    m_wasCancelled = operation->isCancelled();
    // Captured by value, because the alerts below may call it after this method has returned. Each
    // outcome calls it or hands it on, and success is true only for Succeeded.
    auto then = [completion, success] {
        if (completion) {
            completion(success);
        }
    };
    switch (outcome) {
    case LegacyImportQuestions::Outcome::Cancelled:
        qCInfo(legacyImportLog, "The older library's import was cancelled; nothing was imported");
        then();
        break;
    case LegacyImportQuestions::Outcome::CancelledWithInstructions:
        qCInfo(legacyImportLog, "The older library's import was cancelled; nothing was imported");
        showInstructionsForDefaultImport(m_interaction, then);
        break;
    case LegacyImportQuestions::Outcome::Failed:
        // The error is dereferenced here, so outcome() must return Failed only when it was told
        // that there is an error.
        m_interaction.showAlert(LegacyImportQuestions::errorAlert(*operation->operationError()), nullptr,
                                [then](const UserInteraction::AlertAnswer&) { then(); });
        break;
    case LegacyImportQuestions::Outcome::Succeeded:
        qCInfo(legacyImportLog, "Imported %lld feeds of the older library",
               static_cast<long long>(operation->importedFeedObjectIDs().size()));
        // The caller hears of the success only after this check, including any alert it shows, is
        // done.
        checkFeedsForMissingPostPublishingScripts(operation->importedFeedObjectIDs(), then);
        break;
    }
}

void NVLLegacyLibraryImportController::cancelOperation()
{
    m_runner.cancel();
}

// The base reject() is deliberately not called, as it would hide the dialog while the import still
// runs. QDialog also sends a close request from the window's title bar here, so that cancels too.
void NVLLegacyLibraryImportController::reject()
{
    // Escape cancels the import; the window closes once it has ended.
    cancelOperation();
}

void NVLLegacyLibraryImportController::updateProgress()
{
    const NVLLegacyLibraryImportProgress progress =
        m_operation ? m_operation->progress() : NVLLegacyLibraryImportProgress{};
    m_description->setText(progress.localizedDescription.isEmpty() ? tr("Importing Nivolo 3 library…")
                                                                   : progress.localizedDescription);
    m_additionalDescription->setText(progress.localizedAdditionalDescription);
    // A negative total means the amount of work is unknown; the range 0 to 0 turns the bar into a
    // busy indicator.
    if (progress.totalUnitCount < 0) {
        m_progress->setRange(0, 0);
    } else {
        // A total of 0 gives the range 0 to 1 with value 0, an empty bar rather than a busy one. A
        // completed count of 120 out of 100 is shown as 100.
        m_progress->setRange(0, int(std::max<qint64>(progress.totalUnitCount, 1)));
        m_progress->setValue(int(std::min(progress.completedUnitCount, progress.totalUnitCount)));
    }
}

void NVLLegacyLibraryImportController::showInstructionsForDefaultImport(UserInteraction& interaction,
                                                                        std::function<void()> completion)
{
    interaction.showAlert(LegacyImportQuestions::instructionsAlert(), nullptr,
                          [completion = std::move(completion)](const UserInteraction::AlertAnswer&) {
                              if (completion) {
                                  completion();
                              }
                          });
}

void NVLLegacyLibraryImportController::checkFeedsForMissingPostPublishingScripts(
    const QSet<nvl::ManagedObjectID>& feedIDs, std::function<void()> then)
{
    // IDs that no longer resolve, or that resolve to something other than a feed, are left out;
    // without a main context the list stays empty.
    QList<NVLFeed*> feeds;
    if (nvl::ManagedObjectContext* context = m_library.mainContext()) {
        for (const nvl::ManagedObjectID& id : feedIDs) {
            if (auto object = context->existingObjectWithID(id)) {
                if (auto* feed = dynamic_cast<NVLFeed*>(*object)) {
                    feeds.append(feed);
                }
            }
        }
    }
    QStringList missing =
        LegacyImportQuestions::missingPostPublishingScripts(feeds, LibraryLocations::userScriptsFolderURL());
    if (missing.isEmpty()) {
        then();
        return;
    }
    // The alert is given no names, so this log line is where the scripts are listed; sorting keeps
    // their order stable.
    missing.sort();
    qCInfo(legacyImportLog, "Post-publishing scripts to copy by hand: %s", qUtf8Printable(missing.join(u", ")));
    m_interaction.showAlert(LegacyImportQuestions::missingScriptsAlert(), nullptr,
                            [then](const UserInteraction::AlertAnswer& answer) {
                                // Button 0 opens the help page first; whichever button was
                                // pressed, the import's ending then continues.
                                if (answer.button == 0) {
                                    HelpBook::openAnchor(LegacyImportQuestions::ScriptsHelpAnchor);
                                }
                                then();
                            });
}

// MARK: - Questions

void NVLLegacyLibraryImportController::askForPermission(const QUrl& url, bool isFolder, ChosenURL chosen)
{
    // The import waits on its own thread; the alert and the dialog answer through completions.
    QPointer<NVLLegacyLibraryImportController> self(this);
    // Asks in two steps, an alert and then the file dialog. Each way out calls chosen, with no
    // value when the user declines.
    m_interaction.showAlert(LegacyImportQuestions::permissionAlert(url, isFolder), nullptr,
                            [self, url, isFolder, chosen](const UserInteraction::AlertAnswer& answer) {
                                // Cancelled while the alert showed: nothing more to ask.
                                if (!self || answer.button != 0 ||
                                    (self->m_operation && self->m_operation->isCancelled())) {
                                    chosen(std::nullopt);
                                    return;
                                }
                                // Without a parent, and with the panel itself as the connection's
                                // context, the dialog can still deliver its answer if the
                                // controller is destroyed while it is open.
                                auto* panel = new NVLLegacyImportOpenPanel(url, isFolder, nullptr);
                                panel->setWindowModality(Qt::ApplicationModal);
                                connect(panel, &QDialog::finished, panel, [panel, chosen](int result) {
                                    std::optional<QUrl> opened;
                                    if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty()) {
                                        opened = QUrl::fromLocalFile(panel->selectedFiles().constFirst());
                                    }
                                    // Deletion is deferred because the panel is still emitting its
                                    // finished signal; the selection has been read by now.
                                    panel->deleteLater();
                                    chosen(opened);
                                });
                                panel->open();
                            });
}

void NVLLegacyLibraryImportController::chooseFeedFileAtURL(const QUrl& url, ChosenURL chosen)
{
    askForPermission(url, false, std::move(chosen));
}

void NVLLegacyLibraryImportController::chooseFolderAtURL(const QUrl& url, ChosenURL chosen)
{
    askForPermission(url, true, std::move(chosen));
}

void NVLLegacyLibraryImportController::askToAllowAccessOutsideLibrary(const QUrl& url, bool isFolder, Answer answer)
{
    // The URL is checked again here although the panel has checked it, and this result is what the
    // import receives. A declined question goes through the same check, as an empty optional.
    const auto decide = [url, answer](const std::optional<QUrl>& chosen) {
        const bool allowed = LegacyImportQuestions::allowsAccess(url, chosen);
        qCInfo(legacyImportLog, "Access to %s outside the older library: %s", qUtf8Printable(url.toLocalFile()),
               allowed ? "allowed" : "refused");
        answer(allowed);
    };
    if (isFolder) {
        chooseFolderAtURL(url, decide);
    } else {
        chooseFeedFileAtURL(url, decide);
    }
}

void NVLLegacyLibraryImportController::askToContinueWithoutMissingFeed(const QString& feedName, Answer answer)
{
    // Only button 0 continues the import; any other answer refuses. The lambda holds no
    // controller, so it can answer even after the window has gone.
    m_interaction.showAlert(LegacyImportQuestions::missingFeedAlert(feedName), nullptr,
                            [answer](const UserInteraction::AlertAnswer& given) { answer(given.button == 0); });
}
