#pragma once

#include "feedsettings/servers/NVLServerDetailsViewController.h"

#include "platform/store/ObservationHandle.h"

#include <QWidget>

class NVLServer;
class QComboBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace nvl {
class UserDefaults;
} // namespace nvl

// Edits one server: the protocol pop-up and, under it, the form of that protocol, replaced when
// the protocol changes to one the form does not handle (FTP, SFTP and FTP with SSL/TLS share one,
// so switching among them keeps its fields). Presents the protocol's option sheet. Nothing here
// saves the server's context.
class NVLServerViewController final : public QWidget {
    Q_OBJECT

public:
    // defaults: the run's, handed to the protocols' forms and sheets.
    explicit NVLServerViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    NVLServer* server() const { return m_server; }
    // Commits the form's pending text to the old server, then shows the new one.
    void setServer(NVLServer* server);

    NVLServerDetailsViewController* detailsController() const { return m_details; }
    QComboBox* protocolPopUp() const { return m_protocol; }
    QPushButton* optionsButton() const { return m_options; }
    QWidget* initialFirstResponder() const;
    QWidget* equalWidthView() const { return m_details ? m_details->equalWidthView() : nullptr; }
    int naturalLabelColumnWidth() const;
    void setLabelColumnWidth(int width);
    bool commitEditing() { return m_details ? m_details->commitEditing() : true; }

    // The protocol's option sheet, opened over this view's window.
    void showServerOptions();
    // The sheet last opened by showServerOptions, while it shows.
    QDialog* presentedOptions() const { return m_presented; }
    void choosePathOnServer(const QString& startPath, const NVLServerDetailsViewController::PathCompletion& completion);
    void updateDetailsControllerIfNecessary();

Q_SIGNALS:
    // A new form stands under the pop-up.
    void detailsControllerChanged();

private:
    NVLServer* m_server = nullptr;
    nvl::UserDefaults* m_defaults;
    QVBoxLayout* m_stack;
    QGridLayout* m_protocolRow;
    QComboBox* m_protocol;
    QPushButton* m_options;
    NVLServerDetailsViewController* m_details = nullptr;
    FieldBinding* m_protocolBinding = nullptr;
    nvl::ObservationHandle m_protocolObservation;
    QPointer<QDialog> m_presented;
    int m_labelColumnWidth = 0;
};
