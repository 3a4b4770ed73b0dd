#pragma once

#include "itemeditor/NVLEnclosureBox.h"
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "platform/foundation/Error.h"
#include "platform/net/HTTPSessionConfiguration.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UserInteraction.h"

#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class NVLItemEnclosure;
class QFileDialog;
class QToolButton;

namespace nvl {
class OperationQueue;
}

// Tells the enclosure editors that a local file was probed: the editors of one item share what a
// probe read (the upload editor shows the duration its manual twin's probe found).
class NVLEnclosureProbeNotifier final : public QObject {
    Q_OBJECT

public:
    static NVLEnclosureProbeNotifier* instance();

Q_SIGNALS:
    void fileProbed(const QUrl& fileURL);
};

// The common base of the item's enclosure editors. It mirrors the enclosure's URL, type and length
// for its views (each edit one undo step), makes a chosen or dropped file the enclosure's upload
// and removes it again (each the other's undo), and probes a file or web address on its own queue
// for length, type, title, duration and chapters, taking the result in on the GUI thread.
class NVLItemEnclosureViewController : public NVLItemEditorCustomFieldViewController, public NVLEnclosureBoxDelegate {
    Q_OBJECT

public:
    explicit NVLItemEnclosureViewController(NVLFeedItem* item, QWidget* parent = nullptr);
    ~NVLItemEnclosureViewController() override;

    // The mirrors, kept equal to the enclosure's values; setting one writes an undoable change.
    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    QString type() const { return m_type; }
    void setType(const QString& type);
    qint64 length() const { return m_length; }
    void setLength(qint64 length);

    bool isFetchInProgress() const { return m_fetchInProgress; }
    // The duration in whole seconds the last probe of this local file read, by whichever editor of
    // the item probed it; nothing before one or when the media had none.
    static std::optional<qint64> probedDuration(const QUrl& fileURL);
    // Reads only the duration of a local file no probe of this run has read (a file attached in
    // an earlier run), on this editor's queue; nothing of the item changes. The editors hear of it
    // as of a probe.
    void readDurationOfFile(const QUrl& fileURL);
    // Runs this editor's probes; made on first use.
    nvl::OperationQueue* operationQueue();
    // How probes of web addresses connect (tests shorten the time-outs).
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
    {
        m_sessionConfiguration = configuration;
    }

    // The commands.
    // A window-modal file dialog for one file; the chosen file becomes the upload.
    void chooseEnclosureFileToUpload();
    // Makes the file the enclosure's upload and probes it; false (and the alert, after the current
    // event) when the model refuses it.
    bool uploadEnclosureFile(const QUrl& fileURL);
    // Removes the enclosure's upload; URL, type and length stay.
    void removeEnclosureUploadFile(const QUrl& fileURL);
    void fetchAttributesFromURL(const QUrl& url);
    void handleFetchAttributes(const nvl::Result<QVariantMap>& attributes);
    // The appcast signatures of the file, in feeds that use the appcast extension.
    // Signs on the editor's queue; the signatures are stored on the GUI thread afterwards.
    void generateSparkleSignaturesForFileAtURL(const QUrl& url);
    // The enclosure's address on the clipboard, as a URL and as text.
    void copyEnclosureURL();
    bool canCopyEnclosureURL() const;
    // Downloads the web enclosure into a file the user chooses, which then becomes the upload.
    void downloadEnclosureFile();

    // The enabling of the enclosure commands in this editor's state.
    EnclosureEditing::EditorState editorState() const;
    // The shared commands (choosing, copying, downloading); the subclasses add theirs.
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    // The open file dialog, while it is open.
    QFileDialog* fileDialog() const { return m_fileDialog; }

    bool enclosureBoxCanAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL) override;
    bool enclosureBoxAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL) override;

Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void typeChanged(const QString& type);
    void lengthChanged(qint64 length);
    void fetchInProgressChanged(bool inProgress);
    // A probe's result (or error) was taken in.
    void fetchFinished();
    // The signatures after a probe are stored, or their failure was shown.
    void signaturesFinished();

protected:
    void hideEvent(QHideEvent* event) override;
    NVLItemEnclosure* enclosure() const;
    void setFetchInProgress(bool inProgress);
    void showAlert(const QString& name, const QString& message, const nvl::Error& error);
    // A fix-it button of an error popover, at the small size.
    static QToolButton* makePopoverButton(const QString& title, const QString& name, QWidget* parent);
    // An error button of a field or the file, hidden until there is an error.
    QToolButton* makeErrorButton(const QString& name, const QString& accessibleName, QWidget* parent);
    // A window-modal question over the item window (through its interaction when it has one).
    void askQuestion(const UserInteraction::Alert& alert, UserInteraction::AlertCompletion completion);

private:
    void enclosureDidChange();

    QUrl m_url;
    QString m_type;
    qint64 m_length = 0;
    bool m_fetchInProgress = false;
    std::unique_ptr<nvl::OperationQueue> m_operationQueue;
    std::optional<nvl::HTTPSessionConfiguration> m_sessionConfiguration;
    QFileDialog* m_fileDialog = nullptr;
    nvl::ObservationHandle m_urlObservation;
    nvl::ObservationHandle m_typeObservation;
    nvl::ObservationHandle m_lengthObservation;
};
