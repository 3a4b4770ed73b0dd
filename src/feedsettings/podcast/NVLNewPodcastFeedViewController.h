#pragma once

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/newfeed/NVLNewFeedEditorViewController.h"
#include "platform/foundation/Error.h"
#include "platform/store/ObservationHandle.h"
#include "useroperations/EditorServices.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

class NVLAuthenticationPanel;
class NVLOpenImageURLController;
class QDialog;
class QDialogButtonBox;
class QFileDialog;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

// A form of the new podcast editor: rows of fields written straight into the feed of the sheet's
// scratch context, each with an error button that shows while the feed's errors hold a message
// for its field and explains the message in an alert.
class NVLNewPodcastFormController : public QWidget {
    Q_OBJECT

public:
    NVLFeed* feed() const { return m_feed; }
    virtual void setFeed(NVLFeed* feed);
    // The label column, so that the forms line up.
    QWidget* leadingAlignmentView() const { return m_leadingAlignmentView; }
    int naturalLabelColumnWidth() const;
    void setLabelColumnWidth(int width);
    // The error button of a field, by the error key path under the feed ("channel.errors.title").
    QToolButton* errorButton(const QString& errorKeyPath) const { return m_errorButtons.value(errorKeyPath); }
    // The alert of an error button: the message at the key path under the feed, with what to do.
    void showErrorForFeedKeyPath(const QString& errorKeyPath);

protected:
    explicit NVLNewPodcastFormController(QWidget* parent);
    QFormLayout* form() const { return m_form; }
    // A line edit for the key path under the feed ("channel.title"), with its error button.
    QLineEdit* addLineField(const QString& label, const QString& keyPath, const QString& errorKeyPath,
                            const QString& name, const QString& placeholder);
    // A row whose field is given, with an error button for the key path; the row's label.
    QLabel* addRow(const QString& label, QWidget* field, const QString& errorKeyPath);
    void observe(const QString& keyPath, std::function<void()> changed);

private:
    QToolButton* makeErrorButton(const QString& errorKeyPath);
    void showErrors();

    NVLFeed* m_feed = nullptr;
    QFormLayout* m_form;
    QWidget* m_leadingAlignmentView = nullptr;
    QHash<QString, QToolButton*> m_errorButtons;
    struct LineField {
        QLineEdit* field;
        QString keyPath;
    };
    QList<LineField> m_lineFields;
    std::vector<nvl::ObservationHandle> m_observations;
    std::vector<std::pair<QString, std::function<void()>>> m_observed;
    bool m_showing = false;
};

// The artwork well, the title, link and author, and the podcast's category, type and advisory.
class NVLNewPodcastFeedOverviewController final : public NVLNewPodcastFormController,
                                                  public NVLArtworkImageViewControllerDelegate {
    Q_OBJECT

public:
    // The open panel keeps its folder in the services' defaults; the address sheet fetches on its queue.
    explicit NVLNewPodcastFeedOverviewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLNewPodcastFeedOverviewController() override;

    void setFeed(NVLFeed* feed) override;
    QWidget* initialFirstResponder() const;
    NVLArtworkImageViewController* artworkController() const { return m_artwork; }
    QMenu* artworkMenu() const { return m_artworkMenu; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* linkField() const { return m_link; }
    QLineEdit* authorField() const { return m_author; }
    // Where the category, type and advisory choosers stand.
    QHBoxLayout* categoryStackView() const { return m_categoryStack; }
    QHBoxLayout* typeStackView() const { return m_typeStack; }
    QHBoxLayout* advisoryStackView() const { return m_advisoryStack; }
    QWidget* categoryController() const { return m_categoryController; }
    QWidget* typeController() const { return m_typeController; }
    QWidget* advisoryController() const { return m_advisoryController; }
    // The image address sheet while it is open (it is deleted when it ends).
    NVLOpenImageURLController* openImageURLController() const;
    QDialog* imageFileDialog() const { return m_fileDialog; }

    // The open panel for PNG and JPEG files, with the artwork rules; a chosen file is uploaded.
    void chooseImageFile();
    // The image address sheet, pre-filled with the artwork's address.
    void openImageURL();
    // A local file as the artwork; a refusal is explained by the artwork fix-up alert.
    bool uploadImageFile(const QString& filePath);

    bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* controller) override;

    // Answers login challenges of the image address sheet; not owned.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_panel = panel; }

private:
    void addChoosers();
    void showArtwork();
    void handleArtworkError(const nvl::Error& error, const QUrl& url, const QByteArray& data);

    EditorServices m_services;
    NVLArtworkImageViewController* m_artwork;
    QMenu* m_artworkMenu;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_link = nullptr;
    QLineEdit* m_author = nullptr;
    QHBoxLayout* m_categoryStack;
    QHBoxLayout* m_typeStack;
    QHBoxLayout* m_advisoryStack;
    QLabel* m_categoryLabel = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLabel* m_advisoryLabel = nullptr;
    QWidget* m_categoryController = nullptr;
    QWidget* m_typeController = nullptr;
    QWidget* m_advisoryController = nullptr;
    QPointer<QDialog> m_openImageURL;
    QPointer<QDialog> m_fileDialog;
    NVLAuthenticationPanel* m_panel = nullptr;
};

// The podcast's description.
class NVLNewPodcastDescriptionController final : public NVLNewPodcastFormController {
    Q_OBJECT

public:
    explicit NVLNewPodcastDescriptionController(QWidget* parent = nullptr);
    QPlainTextEdit* descriptionField() const { return m_description; }
    void showDescriptionError();

private:
    QPlainTextEdit* m_description;
};

// The owner's name and e-mail address, which the directories use to reach the podcaster.
class NVLNewPodcastOwnerController final : public NVLNewPodcastFormController {
    Q_OBJECT

public:
    explicit NVLNewPodcastOwnerController(QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* emailField() const { return m_email; }
    void showErrorForKey(const QString& key);

private:
    QLineEdit* m_name;
    QLineEdit* m_email;
};

// The choice in the missing-artwork alert: an image already on the web (0) or a file to upload (1).
class NVLNewPodcastArtworkSourceAccessoryViewController final : public QWidget {
    Q_OBJECT

public:
    enum ImageSource { OpenFromURL = 0, UploadFile = 1 };

    explicit NVLNewPodcastArtworkSourceAccessoryViewController(QWidget* parent = nullptr);
    int imageSource() const { return m_imageSource; }
    void setImageSource(int source);
    QRadioButton* openFromURLButton() const { return m_openFromURL; }
    QRadioButton* uploadFileButton() const { return m_uploadFile; }

private:
    int m_imageSource = OpenFromURL;
    QRadioButton* m_openFromURL;
    QRadioButton* m_uploadFile;
};

// The editor of a new podcast: the overview with the artwork, the description and the owner, one
// under the other. Create validates the whole feed; while information is missing nothing is saved,
// an alert names the first missing piece (missing artwork has its own alert, which leads to the
// file chooser or the image address sheet), and from then on every change of the observed values
// validates again so that the error buttons follow the typing. A valid feed is saved from the
// scratch context into the library and the sheet ends with 1.
class NVLNewPodcastFeedViewController final : public NVLNewFeedEditorViewController {
    Q_OBJECT

public:
    explicit NVLNewPodcastFeedViewController(EditorServices services, QWidget* parent = nullptr);

    void setFeed(NVLFeed* feed) override;
    QWidget* initialFirstResponder() const override;
    NVLNewPodcastFeedOverviewController* overviewController() const { return m_overview; }
    NVLNewPodcastDescriptionController* descriptionController() const { return m_description; }
    NVLNewPodcastOwnerController* ownerController() const { return m_owner; }
    QDialogButtonBox* buttons() const { return m_buttons; }

    void createFeed();
    void cancelOperation();
    void showHelp();
    void handleMissingImageError();

private:
    void observedValueDidChange();
    void observeFirstCategory();

    QVBoxLayout* m_stack;
    NVLNewPodcastFeedOverviewController* m_overview;
    NVLNewPodcastDescriptionController* m_description;
    NVLNewPodcastOwnerController* m_owner;
    QDialogButtonBox* m_buttons;
    std::vector<nvl::ObservationHandle> m_observations;
    nvl::ObservationHandle m_categoryObservation;
    nvl::ObservationHandle m_categoriesObservation;
};
