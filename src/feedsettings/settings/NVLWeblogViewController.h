#pragma once

#include "platform/foundation/OperationGroup.h"
#include "useroperations/EditorServices.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class FieldBinding;
class NVLWeblog;
class PasswordNoteLabel;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace nvl {
class Error;
} // namespace nvl

// The weblog account form: name, home page, interface, API address, blog ID, user name, password
// (password echo; written to the weblog, whose keychain item keeps it, and never read back to be
// shown) and whether the keyring keeps it. Auto-Detect finds the settings from the home page on the
// form's own queue; pressed again while detecting, it cancels. An endpoint that detection found on
// another host or over plain http is used only after the user confirms it.
class NVLWeblogViewController final : public QWidget {
    Q_OBJECT

public:
    // Asked on the GUI thread while detection waits: whether the endpoint may be used.
    // Asks whether to use the endpoint and calls `answered` once, on the main thread.
    using EndpointQuestion = std::function<void(const QUrl& endpointURL, std::function<void(bool use)> answered)>;

    // Detection runs on the services' queue, one at a time.
    explicit NVLWeblogViewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLWeblogViewController() override;

    NVLWeblog* weblog() const { return m_weblog; }
    // Another weblog (none shows the empty form); pending text goes to the old one first.
    void setWeblog(NVLWeblog* weblog);

    // The Auto-Detect button's action: starts detection, or cancels the one running.
    void autodetectSettings();
    void reportDetectionError(const nvl::Error& error);

    bool detectionInProgress() const { return m_detectionInProgress; }
    QString detectButtonTitle() const;
    // A question box by default; tests answer it themselves.
    void setEndpointQuestion(EndpointQuestion question) { m_endpointQuestion = std::move(question); }

    QWidget* leadingAlignmentView() const { return m_leadingAlignmentView; }
    int naturalLabelColumnWidth() const;
    void setLabelColumnWidth(int width);
    bool commitEditing();

    QPushButton* detectButton() const { return m_detectButton; }
    QLineEdit* passwordField() const { return m_passwordField; }

Q_SIGNALS:
    void detectionInProgressChanged(bool inProgress);

private:
    QLineEdit* addLineEdit(const QString& label, const QString& key, const QString& placeholder,
                           const QString& transformer = {});
    void setDetectionInProgress(bool inProgress);
    void showPasswordPlaceholder();
    void showPasswordNote();
    void passwordEditingFinished();
    void askToUseEndpoint(const QUrl& endpointURL, std::function<void(bool use)> answered);
    // Answers no to the questions a detection waits on (the window closes, the detection goes).
    void dropEndpointQuestions();
    bool eventFilter(QObject* watched, QEvent* event) override;

    NVLWeblog* m_weblog = nullptr;
    QGridLayout* m_grid;
    QList<QPointer<FieldBinding>> m_bindings;
    QLineEdit* m_passwordField = nullptr;
    QCheckBox* m_savePassword = nullptr;
    PasswordNoteLabel* m_passwordNote = nullptr;
    // The keyring could not be asked when the form was shown.
    bool m_keyringUnreachable = false;
    // This form wrote a password to the weblog shown.
    bool m_passwordTyped = false;
    QPushButton* m_detectButton = nullptr;
    QPointer<QWidget> m_leadingAlignmentView;
    nvl::OperationGroup m_operations;
    // The answers of the questions this detection asked, until it ends.
    QList<std::function<void(bool)>> m_endpointAnswers;
    QPointer<QMessageBox> m_endpointBox;
    QPointer<QWidget> m_watchedWindow;
    bool m_detectionInProgress = false;
    // Counts the starts and ends of detections: a late end of an earlier one is known by it.
    quint64 m_detection = 0;
    EndpointQuestion m_endpointQuestion;
};
