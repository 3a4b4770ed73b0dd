#pragma once

#include "legacyimport/LegacyImportRunner.h"
#include "legacyimport/NVLLegacyLibraryImportOperation.h"
#include "useroperations/UserInteraction.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class LibraryAccess;
class QLabel;
class QProgressBar;
class QPushButton;

// Puts the import of an older library in front of the user: in a window of its own (at the first
// start) or as a sheet on the library window (from the menu), with the import's progress and a
// Cancel button (and Escape). It answers the import's questions with application-modal alerts and
// permission dialogs, and reports the outcome. A controller runs one import and deletes itself
// once the import has ended and its completion has run.
class NVLLegacyLibraryImportController final : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<void(bool success)>;

    NVLLegacyLibraryImportController(LibraryAccess& library, UserInteraction& interaction, QWidget* parent = nullptr);
    ~NVLLegacyLibraryImportController() override;

    // The older library the older version kept outside the default place; empty when none.
    static QUrl customLegacyFileURL();
    // Whether an older library is in the default place.
    static bool canImportDefaultLibrary();

    // Also import the older version's preferences (off unless set).
    void setImportPreferences(bool import) { m_importPreferences = import; }
    bool importPreferences() const { return m_importPreferences; }
    bool importingDefaultLibrary() const { return m_importingDefaultLibrary; }

    // The window forms: the window comes to the front, centred, and closes after the completion.
    void importDefaultLibrary(Completion completion);
    void importCustomLibraryAtURL(const QUrl& url, Completion completion);
    // The sheet forms, on the parent given at construction: the completion gets 1 after success,
    // 0 otherwise, once the sheet has ended.
    void showSheetToImportLibraryAtURL(const QUrl& url, std::function<void(int returnCode)> completion);
    void showSheetToImportDefaultLibrary(std::function<void(int returnCode)> completion);

    // The core of every form.
    void importLibraryAtURL(const QUrl& url, Completion completion);
    // Cancels the running import (the Cancel button, Escape).
    void cancelOperation();

    // After a cancelled import at the first start.
    static void showInstructionsForDefaultImport(UserInteraction& interaction, std::function<void()> completion);

    // The questions, asked while the import waits on its own thread; each answers through its
    // completion, once.
    using ChosenURL = std::function<void(const std::optional<QUrl>& chosen)>;
    using Answer = NVLLegacyLibraryImportDelegate::Answer;
    void chooseFeedFileAtURL(const QUrl& url, ChosenURL chosen);
    void chooseFolderAtURL(const QUrl& url, ChosenURL chosen);
    // Access is allowed only to the very file or folder the user opened in the permission dialog.
    void askToAllowAccessOutsideLibrary(const QUrl& url, bool isFolder, Answer answer);
    void askToContinueWithoutMissingFeed(const QString& feedName, Answer answer);

    // The running import; none before it starts and after it has ended.
    NVLLegacyLibraryImportOperation* operation() const { return m_operation.get(); }
    // The import that has ended was cancelled (by the window or by a refused question).
    bool wasCancelled() const { return m_wasCancelled; }

public Q_SLOTS:
    void reject() override;

private:
    void askForPermission(const QUrl& url, bool isFolder, ChosenURL chosen);
    void finishImport(Completion completion);
    void checkFeedsForMissingPostPublishingScripts(const QSet<nvl::ManagedObjectID>& feedIDs,
                                                   std::function<void()> then);
    void updateProgress();
    void showAsWindow();

    struct Answers;

    LibraryAccess& m_library;
    UserInteraction& m_interaction;
    LegacyImportRunner m_runner;
    std::shared_ptr<NVLLegacyLibraryImportOperation> m_operation;
    // What the operation asks; it outlives the controller when the window goes first.
    std::shared_ptr<Answers> m_answers;
    bool m_importingDefaultLibrary = false;
    bool m_importPreferences = false;
    bool m_wasCancelled = false;
    QLabel* m_description;
    QLabel* m_additionalDescription;
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
};
