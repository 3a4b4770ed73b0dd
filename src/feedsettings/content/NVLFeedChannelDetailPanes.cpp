/*
 * Builds two form panes whose fields are tied to the feed by key path. Each constructor lays out a
 * two-column grid, gives every field a row and binds it to a path below "channel". Rows for the
 * matching validation errors come last, followed by the choice of the field that takes the focus
 * first. No values are copied by hand here: the bindings of the base class connect fields and
 * feed.
 */
#include "feedsettings/content/NVLFeedChannelDetailPanes.h"

#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

QGridLayout* makeGrid(QWidget* pane)
{
    auto* grid = new QGridLayout(pane);
    grid->setContentsMargins(0, 0, 0, 0);
    // Column 1 takes all spare width, so the fields grow with the pane while column 0 stays as
    // wide as its content.
    grid->setColumnStretch(1, 1);
    return grid;
}

FieldBinding::Options named(const QString& actionName)
{
    FieldBinding::Options options;
    options.actionName = actionName;
    return options;
}

// Adds one error row per key, in list order. The prefix must end in a dot, since it is joined to
// the key unchanged: "channel.errors." and "webMaster" give "channel.errors.webMaster".
void addErrorRows(NVLFeedViewSectionDetailViewController* pane, const QString& prefix,
                  std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        pane->addErrorViewController(
            NVLFeedSectionErrorViewController::errorControllerForKeyPath(prefix + QString::fromLatin1(key)));
    }
}

} // namespace

NVLFeedAdditionalInfoViewController::NVLFeedAdditionalInfoViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_copyright(new QLineEdit(this)),
      m_managingEditor(new QLineEdit(this)), m_webMaster(new QLineEdit(this)), m_ttl(new QSpinBox(this))
{
    setObjectName(QStringLiteral("feedAdditionalInfo"));
    QGridLayout* grid = makeGrid(this);
    setLabelColumnLayout(grid);

    m_copyright->setObjectName(QStringLiteral("copyrightField"));
    setLeadingAlignmentView(addFormRow(grid, tr("Copyright:"), m_copyright));
    bind(m_copyright, QStringLiteral("channel.copyright"), named(tr("Change Copyright")));

    m_managingEditor->setObjectName(QStringLiteral("managingEditorField"));
    m_managingEditor->setPlaceholderText(tr("editor@example.com (Jane Doe)"));
    addFormRow(grid, tr("Managing editor:"), m_managingEditor);
    bind(m_managingEditor, QStringLiteral("channel.managingEditor"), named(tr("Change Managing Editor")));

    m_webMaster->setObjectName(QStringLiteral("webMasterField"));
    m_webMaster->setPlaceholderText(tr("webmaster@example.com (John Doe)"));
    addFormRow(grid, tr("Webmaster:"), m_webMaster);
    bind(m_webMaster, QStringLiteral("channel.webMaster"), named(tr("Change Webmaster")));

    m_ttl->setObjectName(QStringLiteral("ttlField"));
    // The upper limit is one year in minutes: 365 × 24 × 60 = 525600. The minimum, 0, is the value
    // shown as "Not set", so raising the minimum would put that text on a real duration.
    m_ttl->setRange(0, 525600);
    m_ttl->setSuffix(tr(" minutes"));
    m_ttl->setSpecialValueText(tr("Not set"));
    // With tracking off, typing 60 reports 60 when the edit is finished, not 6 on the way.
    m_ttl->setKeyboardTracking(false);
    addFormRow(grid, tr("Time to live:"), m_ttl);
    // Left alignment keeps the spin box at its own width instead of stretching it over column 1.
    grid->setAlignment(m_ttl, Qt::AlignLeft);
    bind(m_ttl, QStringLiteral("channel.ttl"), named(tr("Change Time to Live")));

    addErrorRows(this, QStringLiteral("channel.errors."), {"managingEditor", "webMaster"});
    setInitialFirstResponder(m_copyright);
}

NVLFeedCloudViewController::NVLFeedCloudViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_domain(new QLineEdit(this)), m_port(new QSpinBox(this)),
      m_path(new QLineEdit(this)), m_registerProcedure(new QLineEdit(this)), m_protocol(new QComboBox(this))
{
    setObjectName(QStringLiteral("feedCloud"));
    QGridLayout* grid = makeGrid(this);
    setLabelColumnLayout(grid);

    m_domain->setObjectName(QStringLiteral("cloudDomainField"));
    m_domain->setPlaceholderText(tr("rpc.example.com"));
    setLeadingAlignmentView(addFormRow(grid, tr("Domain:"), m_domain));
    bind(m_domain, QStringLiteral("channel.cloud.domain"), named(tr("Change Cloud Domain")));

    m_port->setObjectName(QStringLiteral("cloudPortField"));
    // Covers the 16-bit port numbers; 0, the minimum, stands for no port and shows as "Not set".
    m_port->setRange(0, 65535);
    m_port->setSpecialValueText(tr("Not set"));
    m_port->setKeyboardTracking(false);
    addFormRow(grid, tr("Port:"), m_port);
    grid->setAlignment(m_port, Qt::AlignLeft);
    bind(m_port, QStringLiteral("channel.cloud.port"), named(tr("Change Cloud Port")));

    m_path->setObjectName(QStringLiteral("cloudPathField"));
    m_path->setPlaceholderText(tr("/RPC2"));
    addFormRow(grid, tr("Path:"), m_path);
    bind(m_path, QStringLiteral("channel.cloud.path"), named(tr("Change Cloud Path")));

    m_registerProcedure->setObjectName(QStringLiteral("cloudRegisterProcedureField"));
    m_registerProcedure->setPlaceholderText(tr("pingMe"));
    addFormRow(grid, tr("Procedure:"), m_registerProcedure);
    bind(m_registerProcedure, QStringLiteral("channel.cloud.registerProcedure"), named(tr("Change Cloud Procedure")));

    // The protocols RSS 2.0 names for the cloud element; each item stands for the stored text. The
    // empty choice shows that none is stored, so that picking the first one stores it.
    m_protocol->setObjectName(QStringLiteral("cloudProtocolPopUp"));
    m_protocol->addItem(QString(), QVariant());
    m_protocol->addItem(tr("XML-RPC"), QStringLiteral("xml-rpc"));
    m_protocol->addItem(tr("SOAP"), QStringLiteral("soap"));
    m_protocol->addItem(tr("HTTP POST"), QStringLiteral("http-post"));
    m_protocol->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addFormRow(grid, tr("Protocol:"), m_protocol);
    grid->setAlignment(m_protocol, Qt::AlignLeft);
    bind(m_protocol, QStringLiteral("channel.cloud.protocol"), named(tr("Change Cloud Protocol")));

    // Here every field has an error row, read from the cloud element's own errors and not from the
    // channel's.
    addErrorRows(this, QStringLiteral("channel.cloud.errors."),
                 {"domain", "port", "path", "registerProcedure", "protocol"});
    setInitialFirstResponder(m_domain);
}
