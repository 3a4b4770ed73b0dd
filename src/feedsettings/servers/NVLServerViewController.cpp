/*
 * Keeps one details form matched to the protocol of the server being edited. setServer points the
 * pop-up's binding and an observation at the server; when its protocol changes, the observation
 * runs updateDetailsControllerIfNecessary, which keeps a form that handles the new protocol and
 * replaces one that does not. The label column width is remembered here, so that a replacement
 * form lines up like the one before it.
 */
#include "feedsettings/servers/NVLServerViewController.h"

#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Sheet.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NVLServerViewController::NVLServerViewController(nvl::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(&defaults), m_stack(new QVBoxLayout(this)), m_protocolRow(new QGridLayout),
      m_protocol(new QComboBox(this)), m_options(new QPushButton(tr("Options…"), this))
{
    setObjectName(QStringLiteral("serverView"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(10);
    m_protocolRow->setContentsMargins(0, 0, 0, 0);
    m_protocolRow->setColumnStretch(2, 1);
    auto* label = new QLabel(tr("Protocol:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(m_protocol);
    m_protocolRow->addWidget(label, 0, 0);
    for (qint64 protocol : {NVLServer::FTPProtocol, NVLServer::SFTPProtocol, NVLServer::FTPWithTLSProtocol,
                            NVLServer::FileExportProtocol, NVLServer::AmazonS3Protocol, NVLServer::WebDAVProtocol}) {
        m_protocol->addItem(NVLServer::localizedKindNameForProtocol(protocol), protocol);
    }
    m_protocol->setObjectName(QStringLiteral("protocol"));
    m_protocol->setAccessibleName(tr("Protocol"));
    m_protocolRow->addWidget(m_protocol, 0, 1);
    m_options->setObjectName(QStringLiteral("serverOptions"));
    m_options->setAccessibleName(tr("Server options"));
    m_protocolRow->addWidget(m_options, 0, 2, Qt::AlignLeft);
    m_stack->addLayout(m_protocolRow);
    m_protocolBinding = new FieldBinding(m_protocol, nullptr, QStringLiteral("protocol"));
    // activated comes only from a choice the person makes, so filling the pop-up from a server
    // does not move the focus.
    connect(m_protocol, &QComboBox::activated, this, [this] {
        if (QWidget* first = initialFirstResponder()) {
            first->setFocus(Qt::OtherFocusReason);
        }
    });
    connect(m_options, &QPushButton::clicked, this, &NVLServerViewController::showServerOptions);
    // With no server set this makes the FTP form, so a form already stands when the constructor
    // returns.
    updateDetailsControllerIfNecessary();
}

// The order matters: pending text is committed while the form still belongs to the old server, and
// the old observation ends before a new one starts. The form is matched to the new protocol before
// it is given the server, which a kept form still needs.
void NVLServerViewController::setServer(NVLServer* server)
{
    if (server == m_server) {
        return;
    }
    if (m_details) {
        m_details->commitEditing();
    }
    m_server = server;
    m_protocolObservation.reset();
    if (server && server->managedObjectContext()) {
        m_protocolObservation = server->managedObjectContext()->observe(
            server, QStringLiteral("protocol"), [this] { updateDetailsControllerIfNecessary(); });
    }
    m_protocolBinding->setObject(server);
    updateDetailsControllerIfNecessary();
    if (m_details) {
        m_details->setServer(server);
    }
}

QWidget* NVLServerViewController::initialFirstResponder() const
{
    return m_details ? m_details->initialFirstResponder() : nullptr;
}

void NVLServerViewController::updateDetailsControllerIfNecessary()
{
    const qint64 protocol = m_server ? m_server->protocol() : NVLServer::FTPProtocol;
    // From FTP to SFTP the same form stays and only the Options button is refreshed; from FTP to
    // Amazon S3 the form is replaced.
    if (m_details && m_details->handlesProtocol(protocol)) {
        m_options->setVisible(m_details->hasServerOptions());
        return;
    }
    if (m_details) {
        m_details->commitEditing();
        m_stack->removeWidget(m_details);
        // Deleted later, as this can run from a change the old form is still handling. It is
        // hidden at once, or it would stay on screen until then.
        m_details->deleteLater();
        m_details->hide();
    }
    m_details = NVLServerDetailsViewController::makeForProtocol(protocol, *m_defaults, this);
    m_stack->insertWidget(1, m_details);
    m_details->setServer(m_server);
    if (m_labelColumnWidth > 0) {
        m_details->setLabelColumnWidth(m_labelColumnWidth);
    }
    m_options->setVisible(m_details->hasServerOptions());
    // Sent only for a replaced form. The constructor's own emission comes before anyone can
    // connect.
    Q_EMIT detailsControllerChanged();
}

// Takes the widest label of the protocol row and the forms: with 60 for the row and 70, 85, 64 and
// 80 for the forms, the result is 85. The form on show is measured as it stands; the others are
// built without a parent just to be measured, so a call is not cheap.
int NVLServerViewController::naturalLabelColumnWidth() const
{
    int width = 0;
    if (QLayoutItem* item = m_protocolRow->itemAtPosition(0, 0); item && item->widget()) {
        width = item->widget()->sizeHint().width();
    }
    // Every protocol's form, so the column does not move when the protocol changes.
    for (qint64 protocol : {NVLServer::FTPProtocol, NVLServer::FileExportProtocol, NVLServer::AmazonS3Protocol,
                            NVLServer::WebDAVProtocol}) {
        if (m_details && m_details->handlesProtocol(protocol)) {
            width = std::max(width, m_details->naturalLabelColumnWidth());
            continue;
        }
        std::unique_ptr<NVLServerDetailsViewController> form(
            NVLServerDetailsViewController::makeForProtocol(protocol, *m_defaults, nullptr));
        width = std::max(width, form->naturalLabelColumnWidth());
    }
    return width;
}

void NVLServerViewController::setLabelColumnWidth(int width)
{
    // Kept for forms made later; 0 means no width has been set.
    m_labelColumnWidth = width;
    m_protocolRow->setColumnMinimumWidth(0, width);
    if (m_details) {
        m_details->setLabelColumnWidth(width);
    }
}

void NVLServerViewController::showServerOptions()
{
    if (!m_details || !m_details->hasServerOptions()) {
        return;
    }
    // The form's pending text goes into the server before its options are edited.
    m_details->commitEditing();
    QDialog* sheet = m_details->makeOptionsViewController(window());
    if (!sheet) {
        return;
    }
    m_presented = sheet;
    // The result is not needed, as the sheets write their own settings on Save.
    Sheet::open(sheet, [](int) {});
}

void NVLServerViewController::choosePathOnServer(const QString& startPath,
                                                 const NVLServerDetailsViewController::PathCompletion& completion)
{
    if (m_details) {
        m_details->choosePathOnServer(startPath, completion);
    } else if (completion) {
        // Without a form the caller still gets an answer: 0 and an empty path.
        completion(0, QString());
    }
}
