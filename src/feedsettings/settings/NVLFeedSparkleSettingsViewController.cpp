/*
 * Builds the appcast form and binds its controls to the feed's Sparkle settings by key path. The
 * pop-up and the two switches are bound in both directions, while the path control only displays
 * the key file's URL. A new key file comes in through choosePrivateDSAFile, which opens a dialog
 * without blocking and stores the result when the dialog reports a file.
 */
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"

#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLFeed.h"
#include "widgets/NVLPathControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

const QString Settings = QStringLiteral("settings.sparkleSettings.");

} // namespace

NVLFeedSparkleSettingsViewController::NVLFeedSparkleSettingsViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_generation(new QComboBox(this)),
      m_dsa(new QCheckBox(tr("Sign update files with DSA when they are chosen"), this)),
      m_edDSA(new QCheckBox(tr("Sign update files with EdDSA (Ed25519) when they are chosen"), this)),
      m_keyFile(new NVLPathControl(this)), m_choose(new QPushButton(tr("Choose…"), this))
{
    setObjectName(QStringLiteral("appcastSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    // The generations the appcast can be written for; each item stands for the stored number.
    m_generation->addItem(tr("Sparkle 1 (DSA signatures)"), 0);
    m_generation->addItem(tr("Sparkle 1.21 and later (EdDSA signatures)"), 1);
    m_generation->addItem(tr("Sparkle 2"), 2);
    m_generation->addItem(tr("Sparkle 2.4 and later"), 3);
    m_generation->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QLabel* label = addFormRow(grid, tr("Appcast format:"), m_generation);
    grid->setAlignment(m_generation, Qt::AlignLeft);
    setLeadingAlignmentView(label);
    FieldBinding::Options generation;
    generation.actionName = tr("Change Appcast Format");
    bind(m_generation, Settings + QStringLiteral("frameworkVersion"), generation);

    addFormRow(grid, tr("Signatures:"), m_dsa);
    // Takes the next free row in the field column, directly under the DSA switch, so that the one
    // "Signatures:" label serves both.
    grid->addWidget(m_edDSA, grid->rowCount(), 1);
    m_dsa->setAccessibleName(m_dsa->text());
    m_edDSA->setAccessibleName(m_edDSA->text());
    bind(m_dsa, Settings + QStringLiteral("automaticallyGenerateDSASignatures"));
    bind(m_edDSA, Settings + QStringLiteral("automaticallyGenerateEdDSASignatures"));
    // Only this switch depends on what the settings can generate; the DSA switch has no such
    // condition.
    bindEnabled(m_edDSA, Settings + QStringLiteral("canGenerateEdDSASignatures"), FieldBinding::Condition::AsItIs);

    // A form row takes a single field widget, so the path and its button share this container. The
    // path has the stretch and takes the spare width.
    auto* keyRow = new QWidget(this);
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    m_keyFile->setPlaceholderText(tr("No key file chosen"));
    m_keyFile->setAccessibleName(tr("DSA private key file"));
    keyLayout->addWidget(m_keyFile, 1);
    m_choose->setAccessibleName(tr("Choose the DSA private key file"));
    keyLayout->addWidget(m_choose);
    addFormRow(grid, tr("DSA private key:"), keyRow);
    // The cast holds because the callback is handed the widget bound here, m_keyFile. A missing
    // value becomes an empty QUrl, which clears the path.
    bindState(m_keyFile, Settings + QStringLiteral("privateDSAKeyFileURL"), [](QWidget* widget, const QVariant& value) {
        static_cast<NVLPathControl*>(widget)->setURL(value.toUrl());
    });
    connect(m_choose, &QPushButton::clicked, this, &NVLFeedSparkleSettingsViewController::choosePrivateDSAFile);
    setInitialFirstResponder(m_generation);
}

void NVLFeedSparkleSettingsViewController::choosePrivateDSAFile()
{
    if (!feed()) {
        return;
    }
    auto* dialog = new QFileDialog(window(), tr("Choose the private DSA key file"));
    dialog->setObjectName(QStringLiteral("privateDSAKeyFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog's parent is the window, so without this each use would leave another dialog alive
    // until the window goes.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Opens beside the present key: for /keys/app/dsa.pem the dialog starts in /keys/app. Without
    // a local file it keeps its own starting folder.
    if (const QUrl current = m_keyFile->url(); current.isLocalFile()) {
        dialog->setDirectory(QFileInfo(current.toLocalFile()).absolutePath());
    }
    // The feed the panel was opened for takes the file, even if the selection moves meanwhile.
    NVLFeed* const target = feed();
    // The file is stored only if the pane still shows the feed it had when the dialog opened;
    // otherwise the choice is dropped. target is only compared, never dereferenced. Having this
    // pane as context ends the connection if the pane is destroyed first.
    connect(dialog, &QFileDialog::fileSelected, this, [this, target](const QString& file) {
        if (feed() != target || file.isEmpty()) {
            return;
        }
        setValueAtKeyPath(Settings + QStringLiteral("privateDSAKeyFileURL"), QUrl::fromLocalFile(file),
                          tr("Choose DSA Key File"));
    });
    // open() returns at once, unlike exec(), so the file arrives later through the connection
    // above, which therefore has to be made first.
    dialog->open();
}
