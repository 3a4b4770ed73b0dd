#pragma once

#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "platform/net/HTTPSessionConfiguration.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/EditorServices.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class NVLFeedItem;
class NVLItemEnclosure;

namespace nvl {
class UndoManager;
} // namespace nvl

// The enclosure of one item as its editors show and change it. It mirrors the enclosure's URL,
// type and length (each edit one undo step), makes a file the enclosure's upload and removes it
// again (each the other's undo), and probes a file or web address on the services' queue for
// length, type, title, duration and chapters, taking the result in on the GUI thread; in appcasts
// it then signs the file. What a probe of a local file read goes to the session's probes.
class EnclosureEditor final : public QObject {
    Q_OBJECT

public:
    // item: in the window's editing context, whose undo manager takes the edits.
    EnclosureEditor(NVLFeedItem* item, const EditorServices& services, EnclosureProbeNotifier& probes,
                    QObject* parent = nullptr);
    ~EnclosureEditor() override;

    NVLFeedItem* item() const { return m_item; }
    NVLItemEnclosure* enclosure() const;
    const EditorServices& services() const { return m_services; }
    EnclosureProbeNotifier& probes() const { return *m_probes; }
    // What the alerts are shown over.
    void setAlertWindow(QObject* window) { m_alertWindow = window; }

    // The mirrors, kept equal to the enclosure's values; setting one writes an undoable change.
    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    QString type() const { return m_type; }
    void setType(const QString& type);
    qint64 length() const { return m_length; }
    void setLength(qint64 length);

    bool isFetchInProgress() const { return m_fetchInProgress; }
    void setFetchInProgress(bool inProgress);
    // How probes of web addresses connect (tests shorten the time-outs).
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
    {
        m_sessionConfiguration = configuration;
    }

    // Makes the file the enclosure's upload and probes it; false (and the alert, after the current
    // event) when the model refuses it.
    bool uploadEnclosureFile(const QUrl& fileURL);
    // Removes the enclosure's upload; URL, type and length stay.
    void removeEnclosureUploadFile(const QUrl& fileURL);
    // Whether the upload's file goes up with the next publish: one undo step a change. Nothing
    // without an upload, or when it already has that value.
    void setUploadNextTime(bool uploadNextTime);
    void fetchAttributesFromURL(const QUrl& url);
    void handleFetchAttributes(const nvl::Result<QVariantMap>& attributes);
    // The appcast signatures of the file, in feeds that use the appcast extension.
    // Signs on the queue; the signatures are stored on the GUI thread afterwards.
    void generateSparkleSignaturesForFileAtURL(const QUrl& url);
    // Reads only the duration of a local file no probe of this session has read (a file attached
    // in an earlier run); nothing of the item changes. The editors hear of it as of a probe.
    void readDurationOfFile(const QUrl& fileURL);
    // Ends this editor's probes, reads and signings; a probe ends without a word.
    void cancelOperations();

    // The folder the file dialog opens in (the last one chosen, while it is there), and where a
    // file was chosen.
    QString fileDialogStartFolder() const;
    void rememberFileDialogFolder(const QString& folder);

    void showAlert(const QString& name, const QString& message, const nvl::Error& error);

Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void typeChanged(const QString& type);
    void lengthChanged(qint64 length);
    void fetchInProgressChanged(bool inProgress);
    // A probe's result (or error) was taken in.
    void fetchFinished();
    // The signatures after a probe are stored, or their failure was shown.
    void signaturesFinished();

private:
    void enclosureDidChange();
    nvl::UndoManager* undoManager() const;

    NVLFeedItem* m_item;
    EditorServices m_services;
    QPointer<EnclosureProbeNotifier> m_probes;
    QPointer<QObject> m_alertWindow;
    QUrl m_url;
    QString m_type;
    qint64 m_length = 0;
    bool m_fetchInProgress = false;
    std::optional<nvl::HTTPSessionConfiguration> m_sessionConfiguration;
    // On the window's queue, shared with other panes: only this editor's own work is cancelled.
    nvl::OperationGroup m_operations;
    nvl::ObservationHandle m_urlObservation;
    nvl::ObservationHandle m_typeObservation;
    nvl::ObservationHandle m_lengthObservation;
};
