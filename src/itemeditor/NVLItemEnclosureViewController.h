#pragma once

#include "itemeditor/NVLEnclosureBox.h"
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "itemeditorcore/EnclosureEditor.h"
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

// The common base of the item's enclosure editors: the views of one EnclosureEditor, which holds the
// enclosure's values, the upload, the probes and the signatures. The base adds the file dialog, the
// clipboard, the download and the drops, and hands the editor's mirrors on; its views follow the
// editor's signals.
class NVLItemEnclosureViewController : public NVLItemEditorCustomFieldViewController, public NVLEnclosureBoxDelegate {
    Q_OBJECT

public:
    NVLItemEnclosureViewController(NVLFeedItem* item, const EditorServices& services, EnclosureProbeNotifier& probes,
                                   QWidget* parent = nullptr);
    ~NVLItemEnclosureViewController() override;

    EnclosureEditor& editor() const { return *m_editor; }

    // The mirrors, kept equal to the enclosure's values; setting one writes an undoable change.
    QUrl url() const { return m_editor->url(); }
    void setUrl(const QUrl& url) { m_editor->setUrl(url); }
    QString type() const { return m_editor->type(); }
    void setType(const QString& type) { m_editor->setType(type); }
    qint64 length() const { return m_editor->length(); }
    void setLength(qint64 length) { m_editor->setLength(length); }

    bool isFetchInProgress() const { return m_editor->isFetchInProgress(); }
    // How probes of web addresses connect (tests shorten the time-outs).
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
    {
        m_editor->setSessionConfiguration(configuration);
    }

    // The commands.
    // A window-modal file dialog for one file; the chosen file becomes the upload.
    void chooseEnclosureFileToUpload();
    // Makes the file the enclosure's upload and probes it; false (and the alert, after the current
    // event) when the model refuses it.
    bool uploadEnclosureFile(const QUrl& fileURL) { return m_editor->uploadEnclosureFile(fileURL); }
    // Removes the enclosure's upload; URL, type and length stay.
    void removeEnclosureUploadFile(const QUrl& fileURL) { m_editor->removeEnclosureUploadFile(fileURL); }
    // Ends editing in any field of the form first.
    void fetchAttributesFromURL(const QUrl& url);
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

protected:
    void hideEvent(QHideEvent* event) override;
    NVLItemEnclosure* enclosure() const { return m_editor->enclosure(); }
    void setFetchInProgress(bool inProgress) { m_editor->setFetchInProgress(inProgress); }
    // A fix-it button of an error popover, at the small size.
    static QToolButton* makePopoverButton(const QString& title, const QString& name, QWidget* parent);
    // An error button of a field or the file, hidden until there is an error.
    QToolButton* makeErrorButton(const QString& name, const QString& accessibleName, QWidget* parent);
    // A window-modal question over the item window.
    void askQuestion(const UserInteraction::Alert& alert, UserInteraction::AlertCompletion completion);

private:
    std::unique_ptr<EnclosureEditor> m_editor;
    QFileDialog* m_fileDialog = nullptr;
};
