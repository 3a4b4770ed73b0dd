#pragma once

#include "appcore/CloudAccountForm.h"
#include "appcore/PreferencesPanes.h"
#include "useroperations/EditorServices.h"
#include "widgets/NVLPopover.h"
#include "widgets/NVLPreferencesViewController.h"

#include <QPointer>

#include <functional>

class NVLCloudDatabaseManager;
namespace nvl {
class ManagedObjectContext;
} // namespace nvl
class NVLLibraryManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The General pane: the Cloud Sync switch with its two questions, the error button with its
// popover and Take Online while cloud work is suspended, the cloud account the library syncs with
// (standing in for the system's account settings: the record database's backend, file or server,
// TLS checking, role and a write-only password that goes to the keyring), the item windows'
// tabbing setting (kept; Linux windows have no tabs) and the preview's accent-colour switch.
class NVLGeneralPreferencesController final : public NVLPreferencesViewController {
    Q_OBJECT

public:
    struct Services {
        NVLLibraryManager* libraryManager = nullptr;
        NVLCloudDatabaseManager* cloud = nullptr;
        // Opens the activity window (after Cloud Sync was switched on).
        std::function<void()> showActivity;
    };

    NVLGeneralPreferencesController(Services services, EditorServices editorServices, QWidget* parent = nullptr);
    ~NVLGeneralPreferencesController() override;

    QString toolbarIdentifier() const override;
    QString helpAnchor() const override { return QStringLiteral("generalprefs"); }
    QString title() const override { return tr("General"); }
    void resetToDefaultValues() override;
    // An account edit not saved yet is saved now; one that cannot be keeps the pane, with the
    // reason under the form.
    bool commitEditing() override;

    QCheckBox* cloudCheckbox() const { return m_cloudCheckbox; }
    QToolButton* cloudErrorButton() const { return m_cloudErrorButton; }
    NVLPopover* cloudErrorPopover() const { return m_cloudErrorPopover; }
    QPushButton* takeCloudOnlineButton() const { return m_takeOnline; }
    const PreferencesPanes::CloudErrorState& cloudErrorState() const { return m_errorState; }

    // The switch's action: the stop or the start question, by the library's setting.
    void toggleCloud();
    void showCloudError();
    void takeCloudOnline();
    void updateForCloudStatus();
    void updateCloudErrorMessage();

    // The account form as typed, and its saving.
    CloudAccountForm::Fields accountFields() const;
    bool accountEdited() const;
    bool saveAccount();
    // Shows the stored settings again (the password field empty).
    void reloadAccount();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildCloudSection(class QVBoxLayout* column);
    void buildAccountSection(class QVBoxLayout* column);
    void buildSettingsSection(class QVBoxLayout* column);
    void confirmStopUsingCloud();
    void confirmStartUsingCloud();
    void showAccountFields(const CloudAccountForm::Fields& fields);
    void showBackendPage(int index);
    void updateAccountState();
    void chooseFile(QLineEdit* field, const QString& caption, bool mayNotExist);

    Services m_services;
    EditorServices m_editorServices;
    QCheckBox* m_cloudCheckbox = nullptr;
    QToolButton* m_cloudErrorButton = nullptr;
    QPushButton* m_takeOnline = nullptr;
    QPointer<NVLPopover> m_cloudErrorPopover;
    PreferencesPanes::CloudErrorState m_errorState;
    QComboBox* m_backend = nullptr;
    QStackedWidget* m_backendPages = nullptr;
    QLineEdit* m_sqlitePath = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QComboBox* m_tls = nullptr;
    QLineEdit* m_rootCertificate = nullptr;
    QLineEdit* m_userName = nullptr;
    QLabel* m_userNameLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_saveAccount = nullptr;
    QPushButton* m_revertAccount = nullptr;
    QLabel* m_accountStatus = nullptr;
    CloudAccountForm::Fields m_savedFields;
    std::vector<nvl::ObserverToken> m_cloudObservers;
    QPointer<nvl::ManagedObjectContext> m_observedContext;
};
