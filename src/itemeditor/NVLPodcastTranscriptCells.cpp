/*
 * Shows one podcast transcript's values in the cells of a table row and writes edits back. Giving
 * a cell a transcript starts an observation of its key and calls showValue, which copies the model
 * value into a cached member and the widget. A widget signal goes the other way: the setter
 * compares with the cached value, stops when they are equal, and otherwise writes to the
 * transcript. The cache is therefore what separates a real edit from a repeated signal, and it has
 * to follow each write. The file and type cells also follow the transcript's errors, which can
 * change while the value itself stays the same.
 */
#include "itemeditor/NVLPodcastTranscriptCells.h"

#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "itemeditorcore/ItemFieldEditing.h"
#include "itemeditorcore/TranscriptsTableModel.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeedLanguage.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"
#include "widgets/NVLPathControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

QToolButton* makeErrorButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(NVLIcons::itemErrorStatus());
    button->setAutoRaise(true);
    // A free function has no tr() of its own, so the translation context is named here.
    button->setAccessibleName(QCoreApplication::translate("NVLPodcastTranscriptTableCellView", "Error"));
    // Hidden until a cell finds an error to show.
    button->hide();
    return button;
}

// The layout is installed on the cell itself. The file cell's showUpload casts its layout() back
// to QHBoxLayout, so this type must stay.
QHBoxLayout* cellLayout(QWidget* cell)
{
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    return layout;
}

// The message of the transcript's validation under key; for "upload", the upload's messages.
QString errorOf(const NVLPodcastTranscript* transcript, const QString& key)
{
    if (!transcript) {
        return QString();
    }
    const QVariant entry = transcript->errors().value(key);
    // An entry is either one message or a map of messages. A map with the values "A" and "B" gives
    // "A", a blank line, then "B", in the order of the map's keys; a missing key gives an empty
    // string.
    if (entry.typeId() == QMetaType::QVariantMap) {
        QStringList messages;
        const QVariantMap map = entry.toMap();
        for (const QVariant& message : map) {
            messages.append(message.toString());
        }
        return messages.join(QStringLiteral("\n\n"));
    }
    return entry.toString();
}

} // namespace

// MARK: - The base

NVLPodcastTranscriptTableCellView::NVLPodcastTranscriptTableCellView(QWidget* parent) : QWidget(parent)
{
}

// Null is accepted: it ends the observation and lets showValue clear the cell.
void NVLPodcastTranscriptTableCellView::setObjectValue(NVLPodcastTranscript* transcript)
{
    // One observation per cell: the previous transcript's ends before the next one's begins.
    m_observation.reset();
    // Must be set before showValue runs, since the cells read the transcript back through
    // objectValue().
    m_objectValue = transcript;
    if (nvl::ManagedObjectContext* context = transcript ? transcript->managedObjectContext() : nullptr) {
        m_observation = context->observe(transcript, observedKeyPath(), [this] { showValue(); });
    }
    // The first display is made here directly, so a transcript without a context is shown too,
    // though not followed.
    showValue();
}

void NVLPodcastTranscriptTableCellView::setTranscriptValue(const QString& key, const QVariant& value,
                                                           const QString& actionName)
{
    if (m_objectValue) {
        ItemFieldEditing::setValue(m_objectValue, key, value, actionName);
    }
}

// MARK: - The file cell

NVLPodcastTranscriptFileTableCellView::NVLPodcastTranscriptFileTableCellView(QWidget* parent)
    : NVLPodcastTranscriptTableCellView(parent), m_urlField(new QLineEdit(this)),
      m_pathControl(new NVLPathControl(this)), m_errorButton(makeErrorButton(this))
{
    setObjectName(QStringLiteral("NVLPodcastTranscriptFileTableCellView"));
    m_urlField->setPlaceholderText(QStringLiteral("https://"));
    m_urlField->setAccessibleName(tr("Transcript URL"));
    m_urlField->setFrame(false);
    // editingFinished comes on Return and again when the focus leaves; the second finds the
    // address unchanged in setUrl and writes nothing.
    connect(m_urlField, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_urlField->text().trimmed();
        setUrl(text.isEmpty() ? QUrl() : QUrl(text));
    });
    m_pathControl->setPlaceholderText(tr("No File"));
    m_pathControl->setAccessibleName(tr("Transcript File"));
    // As the delegate, the cell gets pathControlWillPopUpMenu and can put its commands into the
    // menu.
    m_pathControl->setDelegate(this);
    connect(m_errorButton, &QToolButton::clicked, this, &NVLPodcastTranscriptFileTableCellView::showError);

    QHBoxLayout* layout = cellLayout(this);
    layout->addWidget(m_urlField, 1);
    layout->addWidget(m_pathControl);
    layout->addWidget(m_errorButton);
}

NVLPodcastTranscriptFileTableCellView::~NVLPodcastTranscriptFileTableCellView() = default;

void NVLPodcastTranscriptFileTableCellView::showValue()
{
    NVLPodcastTranscript* transcript = objectValue();
    m_url = transcript ? transcript->url() : QUrl();
    // Text the person is still typing is not overwritten by a change in the model. m_url has moved
    // on already, so when the typing ends the text is compared with the newest stored address.
    if (!m_urlField->hasFocus() || !m_urlField->isModified()) {
        m_urlField->setText(m_url.toString());
        m_urlField->setModified(false);
    }
    // The upload and the errors are followed alongside the address, by the same cell.
    m_detailsObservation.reset();
    m_errorsObservation.reset();
    // Made anew on each showValue, so both belong to the transcript now shown; with none, the
    // resets above leave nothing followed.
    if (nvl::ManagedObjectContext* context = transcript ? transcript->managedObjectContext() : nullptr) {
        m_detailsObservation = context->observe(transcript, QStringLiteral("upload.fileURL"), [this] { showUpload(); });
        m_errorsObservation = context->observe(transcript, QStringLiteral("errors"), [this] { showUpload(); });
    }
    showUpload();
}

// Refreshes all that depends on the upload or the errors. Both observations and showValue end
// here, so it must cope with no transcript and with no upload.
void NVLPodcastTranscriptFileTableCellView::showUpload()
{
    const NVLPodcastTranscript* transcript = objectValue();
    const NVLPodcastTranscriptUpload* upload = transcript ? transcript->upload() : nullptr;
    m_pathControl->setURL(upload ? upload->localFileURL() : QUrl());
    // The uploaded file takes the address field's room; without one the path offers its menu.
    QHBoxLayout* row = static_cast<QHBoxLayout*>(layout());
    // With an upload the path gets stretch 1 and the address field is hidden, so the path fills
    // the row; without one it drops to 0 and the field, added with stretch 1, takes the spare
    // width.
    row->setStretchFactor(m_pathControl, upload ? 1 : 0);
    m_urlField->setVisible(upload == nullptr);
    m_errorButton->setVisible(showErrorButton());
    // An open popover follows the message; none is created just to be updated.
    if (m_errorPopover) {
        m_errorPopover->setTitle(errorString());
    }
}

void NVLPodcastTranscriptFileTableCellView::setUrl(const QUrl& url)
{
    if (url == m_url) {
        return;
    }
    // An empty address is stored as no value rather than as an empty URL.
    setTranscriptValue(QStringLiteral("url"), url.isEmpty() ? QVariant() : QVariant(url), tr("Transcript URL"));
    m_url = url;
    // Clearing the flag lets showValue replace the text at the next model change, such as an undo,
    // even while the field keeps the focus.
    m_urlField->setModified(false);
}

bool NVLPodcastTranscriptFileTableCellView::showErrorButton() const
{
    const NVLPodcastTranscript* transcript = objectValue();
    return transcript && (transcript->errors().contains(QStringLiteral("url")) ||
                          transcript->errors().contains(QStringLiteral("upload")));
}

// The address's own error comes first; the upload's messages are used only when the address has
// none.
QString NVLPodcastTranscriptFileTableCellView::errorString() const
{
    const QString url = errorOf(objectValue(), QStringLiteral("url"));
    return url.isEmpty() ? errorOf(objectValue(), QStringLiteral("upload")) : url;
}

// Made at the first request and owned by the cell. The QPointer turns null if the popover is
// deleted, and the next call makes another. The title is set on each call, so a reused popover
// carries the present message.
NVLItemEditorErrorPopoverController* NVLPodcastTranscriptFileTableCellView::errorPopoverController()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
    }
    m_errorPopover->setTitle(errorString());
    return m_errorPopover;
}

void NVLPodcastTranscriptFileTableCellView::showError()
{
    errorPopoverController()->showRelativeToButton(m_errorButton);
}

QMenu* NVLPodcastTranscriptFileTableCellView::pathMenu() const
{
    return m_pathControl->menu();
}

// Runs before the menu opens, and the menu outlives one opening. The first time, no command is
// found and all three are added; later they are recognised by object name and only their enabled
// state is brought up to date. Those names must match the ones given to add() below.
void NVLPodcastTranscriptFileTableCellView::pathControlWillPopUpMenu(NVLPathControl*, QMenu* menu)
{
    const NVLPodcastTranscript* transcript = objectValue();
    const bool uploaded = transcript && transcript->upload();
    bool added = false;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("chooseTranscriptFileToUpload")) {
            added = true;
        } else if (action->objectName() == QStringLiteral("showTranscriptUploadSettings") ||
                   action->objectName() == QStringLiteral("removeTranscriptUpload")) {
            action->setEnabled(uploaded);
        }
    }
    if (added) {
        return;
    }
    // The kept menu gets the cell's commands once, at its top.
    QAction* first = menu->actions().value(0);
    // Each action goes in before the same first entry, so the commands keep the order of the
    // calls: choose, settings, remove, separator, then the old entries. In an empty menu first is
    // null and Qt appends instead, which gives the same order.
    auto add = [this, menu, first](const QString& name, const QString& title,
                                   void (NVLPodcastTranscriptFileTableCellView::*slot)()) {
        auto* action = new QAction(title, menu);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        menu->insertAction(first, action);
        return action;
    };
    add(QStringLiteral("chooseTranscriptFileToUpload"), tr("Choose File…"),
        &NVLPodcastTranscriptFileTableCellView::chooseTranscriptFileToUpload);
    // Settings and removal need an upload to act on; choosing a file is possible without one.
    add(QStringLiteral("showTranscriptUploadSettings"), tr("Upload Settings…"),
        &NVLPodcastTranscriptFileTableCellView::showTranscriptUploadSettings)
        ->setEnabled(uploaded);
    add(QStringLiteral("removeTranscriptUpload"), tr("Remove Transcript Upload"),
        &NVLPodcastTranscriptFileTableCellView::removeTranscriptUpload)
        ->setEnabled(uploaded);
    menu->insertSeparator(first);
}

// The dialog is opened without blocking, so the choice arrives later in the finished handler and
// this method has returned by then.
void NVLPodcastTranscriptFileTableCellView::chooseTranscriptFileToUpload()
{
    auto* dialog = new QFileDialog(window(), tr("Choose Transcript File"));
    dialog->setObjectName(QStringLiteral("NVLPodcastTranscripts"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters(NVLPodcastTranscript::allowedContentTypes(objectValue()));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog belongs to the window, not to the cell, and can outlast it; the guarded pointer
    // lets the handler notice that the cell is gone.
    QPointer<NVLPodcastTranscriptFileTableCellView> self(this);
    connect(dialog, &QFileDialog::finished, dialog, [dialog, self](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        // Runs for Cancel as well, so the dialog goes whatever the result.
        dialog->deleteLater();
        if (self && result == QDialog::Accepted && !urls.isEmpty()) {
            self->addTranscriptUploadFromFileURL(urls.constFirst());
        }
    });
    dialog->open();
}

// A file of the wrong kind and a failed update both become an error in the same result, so one
// alert below serves the two cases.
void NVLPodcastTranscriptFileTableCellView::addTranscriptUploadFromFileURL(const QUrl& fileURL)
{
    NVLPodcastTranscript* transcript = objectValue();
    if (!transcript) {
        return;
    }
    nvl::Result<void> updated = nvl::ok();
    // The kind is checked before the transcript is touched, so a refused file changes nothing in
    // it.
    if (!TranscriptFiles::isTranscriptFile(fileURL.toLocalFile(), transcript)) {
        updated = nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown,
                                             tr("Transcripts are WebVTT, SubRip, text, HTML or JSON files.")));
    } else {
        // The cell is not refreshed here; its observation of upload.fileURL does that.
        updated = transcript->updateTranscriptFromFileURL(fileURL);
    }
    if (!updated) {
        // The message names the failure for this file, and the informative text gives the reason
        // from the error.
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("transcriptUploadFailedAlert");
        alert.message = TranscriptFiles::addFailureMessage(fileURL);
        alert.informativeText = updated.error().localizedDescription();
        Alert::show(alert, window(), {});
    }
}

void NVLPodcastTranscriptFileTableCellView::showTranscriptUploadSettings()
{
    NVLPodcastTranscript* transcript = objectValue();
    NVLPodcastTranscriptUpload* upload = transcript ? transcript->upload() : nullptr;
    if (!upload) {
        return;
    }
    // One controller is kept and reused for later sheets; the window is its parent, so it does not
    // go with the cell.
    if (!m_uploadSettings) {
        m_uploadSettings = new NVLUploadSettingsController(window());
    }
    QPointer<NVLPodcastTranscriptFileTableCellView> self(this);
    // The sheet ends later, when the cell may be gone, show no transcript or have lost its upload;
    // each is checked again before the write.
    m_uploadSettings->showSheetOnWindow(window(), upload, [self](int result) {
        NVLPodcastTranscript* current = self ? self->objectValue() : nullptr;
        if (result == 1 && current && current->upload()) {
            // The upload's server address becomes the transcript's address, as an undo step of its
            // own.
            self->setTranscriptValue(QStringLiteral("url"), current->upload()->serverFileURL(), tr("Transcript URL"));
        }
    });
}

void NVLPodcastTranscriptFileTableCellView::removeTranscriptUpload()
{
    // The path and the address field change back through the upload.fileURL observation.
    TranscriptFiles::removeTranscriptUpload(objectValue());
}

// MARK: - The type cell

NVLPodcastTranscriptTypeTableCellView::NVLPodcastTranscriptTypeTableCellView(QWidget* parent)
    : NVLPodcastTranscriptTableCellView(parent), m_typeBox(new QComboBox(this)), m_errorButton(makeErrorButton(this))
{
    setObjectName(QStringLiteral("NVLPodcastTranscriptTypeTableCellView"));
    m_typeBox->setEditable(true);
    // A typed type stays out of the list, which keeps offering just the allowed types.
    m_typeBox->setInsertPolicy(QComboBox::NoInsert);
    m_typeBox->addItems(NVLPodcastTranscript::allowedTranscriptTypes());
    m_typeBox->setAccessibleName(tr("Transcript Type"));
    m_typeBox->setFrame(false);
    // Picking from the list and ending an edit of the text are separate signals, and Return can
    // send both. Each leads to setType, where the second equals m_type and is dropped.
    connect(m_typeBox, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!m_showing) {
            setType(text.trimmed());
        }
    });
    connect(m_typeBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!m_showing) {
            setType(m_typeBox->currentText().trimmed());
        }
    });
    connect(m_errorButton, &QToolButton::clicked, this, &NVLPodcastTranscriptTypeTableCellView::showError);
    QHBoxLayout* layout = cellLayout(this);
    layout->addWidget(m_typeBox, 1);
    layout->addWidget(m_errorButton);
}

void NVLPodcastTranscriptTypeTableCellView::showValue()
{
    const NVLPodcastTranscript* transcript = objectValue();
    // Marks the text change below as the cell's own, so that the two handlers do not take it for
    // an edit and write it back.
    m_showing = true;
    m_type = transcript ? transcript->type() : QString();
    // The box is editable, so a stored type that is not in the list is shown as well.
    m_typeBox->setCurrentText(m_type);
    m_showing = false;
    m_errorsObservation.reset();
    if (nvl::ManagedObjectContext* context = transcript ? transcript->managedObjectContext() : nullptr) {
        // A validation error can come or go while the type stays the same, which the observation
        // of "type" would not report.
        m_errorsObservation =
            context->observe(const_cast<NVLPodcastTranscript*>(transcript), QStringLiteral("errors"), [this] {
                const QString message = errorOf(objectValue(), QStringLiteral("type"));
                m_errorButton->setVisible(!message.isEmpty());
                if (m_errorPopover) {
                    m_errorPopover->setTitle(message);
                }
            });
    }
    // The same refresh for the present state; without a transcript the message is empty and the
    // button is hidden.
    const QString message = errorOf(transcript, QStringLiteral("type"));
    m_errorButton->setVisible(!message.isEmpty());
    if (m_errorPopover) {
        m_errorPopover->setTitle(message);
    }
}

// An unchanged type leaves no undo step, and an empty one is stored as no value.
void NVLPodcastTranscriptTypeTableCellView::setType(const QString& type)
{
    if (type == m_type) {
        return;
    }
    setTranscriptValue(QStringLiteral("type"), type.isEmpty() ? QVariant() : QVariant(type), tr("Transcript Type"));
    m_type = type;
}

NVLItemEditorErrorPopoverController* NVLPodcastTranscriptTypeTableCellView::errorPopoverController()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
    }
    // Set again on each call, since the popover is reused and the error may have changed.
    m_errorPopover->setTitle(errorOf(objectValue(), QStringLiteral("type")));
    return m_errorPopover;
}

void NVLPodcastTranscriptTypeTableCellView::showError()
{
    errorPopoverController()->showRelativeToButton(m_errorButton);
}

// MARK: - The language cell

NVLPodcastTranscriptLanguageTableCellView::NVLPodcastTranscriptLanguageTableCellView(QWidget* parent)
    : NVLPodcastTranscriptTableCellView(parent), m_languagePopUp(new QComboBox(this))
{
    setObjectName(QStringLiteral("NVLPodcastTranscriptLanguageTableCellView"));
    // Entry 0 carries no data, so choosing it hands setLanguage an empty string, which is how
    // "Default" is told from a real language.
    m_languagePopUp->addItem(tr("Default"));
    m_languagePopUp->insertSeparator(1);
    // The separator takes index 1, so the languages begin at 2. The name is what is seen; the
    // code, kept as the entry's data, is what is stored.
    for (const QVariantMap& language : NVLFeedLanguage::allLanguages()) {
        m_languagePopUp->addItem(language.value(QStringLiteral("name")).toString(),
                                 language.value(QStringLiteral("code")).toString());
    }
    m_languagePopUp->setAccessibleName(tr("Transcript Language"));
    m_languagePopUp->setFrame(false);
    connect(m_languagePopUp, &QComboBox::activated, this, [this](int index) {
        if (!m_showing) {
            setLanguage(m_languagePopUp->itemData(index).toString());
        }
    });
    cellLayout(this)->addWidget(m_languagePopUp, 1);
}

void NVLPodcastTranscriptLanguageTableCellView::showValue()
{
    const NVLPodcastTranscript* transcript = objectValue();
    m_showing = true;
    m_language = transcript ? transcript->language() : QString();
    // No language selects entry 0. A code missing from the list makes findData return -1, which
    // also falls back to 0, but m_language keeps that code: choosing "Default" then still differs
    // from it and is written.
    const int index = m_language.isEmpty() ? 0 : m_languagePopUp->findData(m_language);
    m_languagePopUp->setCurrentIndex(index < 0 ? 0 : index);
    m_showing = false;
}

// Compared with the stored code, not with the entry shown, so choosing the current language again
// adds no undo step.
void NVLPodcastTranscriptLanguageTableCellView::setLanguage(const QString& language)
{
    if (language == m_language) {
        return;
    }
    // "Default" stores no language at all.
    setTranscriptValue(QStringLiteral("language"), language.isEmpty() ? QVariant() : QVariant(language),
                       tr("Transcript Language"));
    m_language = language;
}

// MARK: - The caption cell

NVLPodcastTranscriptCaptionTableCellView::NVLPodcastTranscriptCaptionTableCellView(QWidget* parent)
    : NVLPodcastTranscriptTableCellView(parent), m_checkBox(new QCheckBox(this))
{
    setObjectName(QStringLiteral("NVLPodcastTranscriptCaptionTableCellView"));
    m_checkBox->setAccessibleName(tr("Captions"));
    // clicked comes from the person's action and not from setChecked, so showValue needs no guard
    // flag here, unlike the type and language cells.
    connect(m_checkBox, &QCheckBox::clicked, this, &NVLPodcastTranscriptCaptionTableCellView::setCaption);
    QHBoxLayout* layout = cellLayout(this);
    // Equal stretches on both sides keep the box in the middle of the cell.
    layout->addStretch(1);
    layout->addWidget(m_checkBox);
    layout->addStretch(1);
}

void NVLPodcastTranscriptCaptionTableCellView::showValue()
{
    const NVLPodcastTranscript* transcript = objectValue();
    // No transcript reads as unchecked.
    m_caption = transcript && transcript->isCaption();
    m_checkBox->setChecked(m_caption);
}

// Uses the transcript's own setter instead of setTranscriptValue and passes it the undo manager; a
// transcript without a context is changed with none.
void NVLPodcastTranscriptCaptionTableCellView::setCaption(bool caption)
{
    NVLPodcastTranscript* transcript = objectValue();
    if (!transcript || caption == m_caption) {
        return;
    }
    nvl::ManagedObjectContext* context = transcript->managedObjectContext();
    transcript->setCaption(caption, context ? context->undoManager() : nullptr);
    m_caption = caption;
}
