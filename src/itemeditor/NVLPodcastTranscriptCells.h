#pragma once

#include "platform/store/ObservationHandle.h"
#include "widgets/NVLPathControl.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class NVLItemEditorErrorPopoverController;
class NVLPodcastTranscript;
class NVLUploadSettingsController;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolButton;

// The cells of the transcripts table. Each shows one transcript (its object value) and keeps one
// observation of it, moved to the next transcript when the cell is given another; what the person
// changes goes into the transcript as one undo step of the item window.
class NVLPodcastTranscriptTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit NVLPodcastTranscriptTableCellView(QWidget* parent = nullptr);

    NVLPodcastTranscript* objectValue() const { return m_objectValue; }
    void setObjectValue(NVLPodcastTranscript* transcript);
    bool isObservingObject() const { return m_observation.isActive(); }

protected:
    // The key the cell follows, and how it shows the value.
    virtual QString observedKeyPath() const = 0;
    virtual void showValue() = 0;
    // Sets the transcript's value as one undo step; nothing when it is unchanged.
    void setTranscriptValue(const QString& key, const QVariant& value, const QString& actionName);

private:
    NVLPodcastTranscript* m_objectValue = nullptr;
    nvl::ObservationHandle m_observation;
};

// The address field, the uploaded file's path with its menu (Choose File…, Upload Settings…,
// Remove Transcript Upload) and the error button of the transcript's address and upload.
class NVLPodcastTranscriptFileTableCellView final : public NVLPodcastTranscriptTableCellView,
                                                    public NVLPathControlDelegate {
    Q_OBJECT

public:
    explicit NVLPodcastTranscriptFileTableCellView(QWidget* parent = nullptr);
    ~NVLPodcastTranscriptFileTableCellView() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    bool showErrorButton() const;
    QString errorString() const;

    QLineEdit* urlField() const { return m_urlField; }
    NVLPathControl* pathControl() const { return m_pathControl; }
    QToolButton* errorButton() const { return m_errorButton; }
    NVLItemEditorErrorPopoverController* errorPopoverController();
    // The path's menu, with this cell's three commands added once, however often it opens.
    QMenu* pathMenu() const;

public Q_SLOTS:
    void showError();
    void chooseTranscriptFileToUpload();
    void addTranscriptUploadFromFileURL(const QUrl& fileURL);
    void showTranscriptUploadSettings();
    void removeTranscriptUpload();

public:
    void pathControlWillPopUpMenu(NVLPathControl* control, QMenu* menu) override;

protected:
    QString observedKeyPath() const override { return QStringLiteral("url"); }
    void showValue() override;

private:
    void showUpload();

    QUrl m_url;
    QLineEdit* m_urlField;
    NVLPathControl* m_pathControl;
    QToolButton* m_errorButton;
    QPointer<NVLItemEditorErrorPopoverController> m_errorPopover;
    QPointer<NVLUploadSettingsController> m_uploadSettings;
    nvl::ObservationHandle m_detailsObservation;
    nvl::ObservationHandle m_errorsObservation;
};

// The transcript's MIME type, from the types transcripts take or typed, with its error button.
class NVLPodcastTranscriptTypeTableCellView final : public NVLPodcastTranscriptTableCellView {
    Q_OBJECT

public:
    explicit NVLPodcastTranscriptTypeTableCellView(QWidget* parent = nullptr);

    QString type() const { return m_type; }
    void setType(const QString& type);
    QComboBox* typeComboBox() const { return m_typeBox; }
    QToolButton* errorButton() const { return m_errorButton; }
    NVLItemEditorErrorPopoverController* errorPopoverController();

public Q_SLOTS:
    void showError();

protected:
    QString observedKeyPath() const override { return QStringLiteral("type"); }
    void showValue() override;

private:
    QString m_type;
    QComboBox* m_typeBox;
    QToolButton* m_errorButton;
    QPointer<NVLItemEditorErrorPopoverController> m_errorPopover;
    nvl::ObservationHandle m_errorsObservation;
    bool m_showing = false;
};

// The transcript's language: "Default" (none), then every language of the list.
class NVLPodcastTranscriptLanguageTableCellView final : public NVLPodcastTranscriptTableCellView {
    Q_OBJECT

public:
    explicit NVLPodcastTranscriptLanguageTableCellView(QWidget* parent = nullptr);

    QString language() const { return m_language; }
    void setLanguage(const QString& language);
    QComboBox* languagePopUp() const { return m_languagePopUp; }

protected:
    QString observedKeyPath() const override { return QStringLiteral("language"); }
    void showValue() override;

private:
    QString m_language;
    QComboBox* m_languagePopUp;
    bool m_showing = false;
};

// The captions check box: the transcript's relation is "captions" or none.
class NVLPodcastTranscriptCaptionTableCellView final : public NVLPodcastTranscriptTableCellView {
    Q_OBJECT

public:
    explicit NVLPodcastTranscriptCaptionTableCellView(QWidget* parent = nullptr);

    bool caption() const { return m_caption; }
    void setCaption(bool caption);
    QCheckBox* checkBox() const { return m_checkBox; }

protected:
    QString observedKeyPath() const override { return QStringLiteral("rel"); }
    void showValue() override;

private:
    bool m_caption = false;
    QCheckBox* m_checkBox;
};
