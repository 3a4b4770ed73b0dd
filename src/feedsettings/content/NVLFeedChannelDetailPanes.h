#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

// The channel's further fields: copyright, the managing editor's and the webmaster's addresses and
// the time to live.
class NVLFeedAdditionalInfoViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedAdditionalInfoViewController(QWidget* parent = nullptr);

    QLineEdit* copyrightField() const { return m_copyright; }
    QLineEdit* managingEditorField() const { return m_managingEditor; }
    QLineEdit* webMasterField() const { return m_webMaster; }
    QSpinBox* ttlField() const { return m_ttl; }

private:
    QLineEdit* m_copyright;
    QLineEdit* m_managingEditor;
    QLineEdit* m_webMaster;
    QSpinBox* m_ttl;
};

// The attributes of the channel's cloud element: where readers register for notifications.
class NVLFeedCloudViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedCloudViewController(QWidget* parent = nullptr);

    QLineEdit* domainField() const { return m_domain; }
    QSpinBox* portField() const { return m_port; }
    QLineEdit* pathField() const { return m_path; }
    QLineEdit* registerProcedureField() const { return m_registerProcedure; }
    QComboBox* protocolPopUp() const { return m_protocol; }

private:
    QLineEdit* m_domain;
    QSpinBox* m_port;
    QLineEdit* m_path;
    QLineEdit* m_registerProcedure;
    QComboBox* m_protocol;
};
