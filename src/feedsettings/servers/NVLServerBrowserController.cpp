/*
 * Puts the server browser's view in a window-modal dialog and turns its delegate calls into one
 * result for the caller. A showing asks for missing secrets first, then sets the view up, and
 * opens the dialog once the first listing has been started. From then on the view reports a
 * choice, a cancel or an error, and end() closes the session and the dialog and calls the
 * completion. The chosen path is not passed along: the caller reads it from selectedPath().
 */
#include "feedsettings/servers/NVLServerBrowserController.h"

#include "widgets/Alert.h"

#include <QPointer>
#include <QVBoxLayout>

NVLServerBrowserController::NVLServerBrowserController(QWidget* parent)
    : QDialog(parent), m_view(new NVLServerBrowserViewController(this))
{
    setObjectName(QStringLiteral("serverBrowser"));
    setWindowTitle(tr("Choose a Folder on the Server"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_view);
    // Needed for closing as well: reject() only asks the view to cancel, and the dialog ends when
    // the view calls back here.
    m_view->setDelegate(this);
    m_view->state().canChooseFolders = true;
    m_view->state().canChooseFiles = false;
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 30);
}

void NVLServerBrowserController::showBrowserSheetForServer(NVLServer* server, const QString& initialPath,
                                                           QWidget* window, Completion completion)
{
    // Window-modal over the window asked for; a dialog made inside that window stays its owner's.
    if (window && (!parentWidget() || parentWidget()->window() != window->window())) {
        // The present flags are handed over because setParent() without them would clear the
        // dialog's window flags.
        setParent(window, windowFlags());
    }
    // The prompts are answered later, when the dialog may have been destroyed. In that case the
    // answer is dropped and the completion is not called.
    QPointer<NVLServerBrowserController> self(this);
    m_view->askForSecrets(
        server, [self, server, initialPath, window, completion = std::move(completion)](bool answered) mutable {
            if (!self) {
                return;
            }
            if (!answered) {
                if (completion) {
                    completion(0);
                }
                return;
            }
            self->connectAndOpen(server, initialPath, window, std::move(completion));
        });
}

void NVLServerBrowserController::connectAndOpen(NVLServer* server, const QString& initialPath, QWidget* window,
                                                Completion completion)
{
    // Set up before open(), so a browse that cannot start never shows the dialog and its alert
    // goes over the caller's window.
    const nvl::Result<void> setUp = m_view->setupForServer(server, initialPath);
    if (!setUp) {
        if (!setUp.error().isCancellation()) {
            const QString description = setUp.error().localizedDescription();
            UserInteraction::Alert alert;
            alert.name = QStringLiteral("serverBrowserSetupAlert");
            alert.message = description.isEmpty() ? tr("Couldn't connect to the server.") : description;
            alert.informativeText = description.isEmpty() ? tr("An error occurred when trying to connect to the "
                                                               "server. Check your network connection and the "
                                                               "server's settings.")
                                                          : description;
            Alert::show(alert, window, [](const UserInteraction::AlertAnswer&) {});
        }
        if (completion) {
            completion(0);
        }
        return;
    }
    // Kept only from here on. Until now a failure is reported through the parameter; once the
    // dialog is open, end() hands out the result.
    m_completion = std::move(completion);
    open();
}

void NVLServerBrowserController::end(int result)
{
    // Moved out before anything else, so a repeated end() has no completion left to call, and a
    // completion that shows the browser again does not have its successor overwritten.
    Completion completion = std::exchange(m_completion, {});
    // The choice is worked out from what the browse learnt; the session is not needed any more.
    m_view->closeConnection();
    done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
    if (completion) {
        completion(result);
    }
}

// Takes the way round through the view: cancelOperation() stops a running job and calls
// serverBrowserViewControllerDidCancel(), which ends with 0. QDialog's own reject() would leave
// the completion uncalled.
void NVLServerBrowserController::reject()
{
    // Escape and the window's close button cancel as the Cancel button does.
    m_view->cancelOperation();
}

void NVLServerBrowserController::serverBrowserViewControllerDidEncounterError(NVLServerBrowserViewController*,
                                                                              const nvl::Error& error)
{
    // Fetched before end(), because the completion called there may move the dialog to another
    // window.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    end(0);
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("serverBrowserErrorAlert");
    alert.message = tr("An error occurred while communicating with the server:");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window, [](const UserInteraction::AlertAnswer&) {});
}

void NVLServerBrowserController::serverBrowserViewControllerDidCancel(NVLServerBrowserViewController*)
{
    end(0);
}

void NVLServerBrowserController::serverBrowserViewControllerDidChoosePath(NVLServerBrowserViewController*)
{
    end(1);
}
