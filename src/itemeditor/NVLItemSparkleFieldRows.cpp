/*
 * Builds four editor rows for an item's Sparkle values: installation type, version with critical
 * flag, phased rollout interval and informational update. FieldBinding objects tie the controls to
 * key paths of the item, so the rows themselves hold no copies of the values. Rows with text
 * fields override commitEditing to push out typed text that has not been written yet. The
 * informational row also observes the update type and the feed's framework version, since both
 * decide which of its controls show.
 */
#include "itemeditor/NVLItemSparkleFieldRows.h"

#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditorcore/ItemFieldChoices.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLTokenField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListView>
#include <QSpinBox>

#include <limits>

using namespace ItemValueRowSupport;

namespace {

const QString InformationalUpdateKeyPath = QStringLiteral("sparkleAttributes.informationalUpdate");
const QString GenerationKeyPath = QStringLiteral("feed.settings.sparkleSettings.frameworkVersion");

} // namespace

NVLItemSparkleInstallationTypeViewController::NVLItemSparkleInstallationTypeViewController(NVLFeedItem* item,
                                                                                           QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_popUp(new QComboBox(this))
{
    setObjectName(QStringLiteral("ItemSparkleInstallationTypeView"));
    m_popUp->setAccessibleName(tr("Installation Type"));
    fillPopUp(m_popUp, ItemFieldChoices::installationTypeChoices());
    QHBoxLayout* layout = rowLayout(this);
    layout->addWidget(m_popUp);
    layout->addStretch(1);
    new FieldBinding(m_popUp, item, QStringLiteral("sparkleAttributes.installationType"),
                     named(tr("Installation Type")));
}

QWidget* NVLItemSparkleInstallationTypeViewController::initialFirstResponder() const
{
    return m_popUp;
}

NVLItemSparkleVersionViewController::NVLItemSparkleVersionViewController(NVLFeedItem* item, nvl::Clock& clock,
                                                                         QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_versionField(new NVLEditorTextField(clock, this)),
      m_criticalUpdate(new QCheckBox(tr("Critical update"), this))
{
    setObjectName(QStringLiteral("ItemSparkleVersionView"));
    m_versionField->setAccessibleName(tr("App Version"));
    m_versionField->setPlaceholderText(tr("1234"));
    m_versionField->setCompletionDelegate(this);
    QHBoxLayout* layout = rowLayout(this);
    layout->addWidget(m_versionField, 1);
    layout->addWidget(m_criticalUpdate);
    // Kept in a member, unlike the check box's binding, because commitEditing has to flush typed
    // text through it.
    m_versionBinding = new FieldBinding(m_versionField, item, QStringLiteral("enclosure.sparkleEnclosure.version"),
                                        named(tr("App Version")));
    new FieldBinding(m_criticalUpdate, item, QStringLiteral("sparkleAttributes.criticalUpdate"),
                     named(tr("Critical Update")));
}

QWidget* NVLItemSparkleVersionViewController::initialFirstResponder() const
{
    return m_versionField;
}

nvl::Result<void> NVLItemSparkleVersionViewController::commitEditing()
{
    m_versionBinding->commitPendingEdit();
    return nvl::ok();
}

QStringList NVLItemSparkleVersionViewController::completionsForTextField(NVLEditorTextField* field)
{
    // This row sets itself as completion delegate on m_versionField alone, so there is no need to
    // ask which field is calling.
    Q_UNUSED(field);
    if (!autocompletes()) {
        return {};
    }
    // The key path is the one the field is bound to, so suggestions and stored value concern the
    // same property. A lookup without a value gives an empty list.
    return item()->completionsForKeyPath(QStringLiteral("enclosure.sparkleEnclosure.version")).value_or(QStringList());
}

NVLItemSparklePhasedRolloutIntervalViewController::NVLItemSparklePhasedRolloutIntervalViewController(NVLFeedItem* item,
                                                                                                     QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_interval(new QSpinBox(this))
{
    setObjectName(QStringLiteral("ItemSparklePhasedRolloutIntervalView"));
    // QSpinBox stops at 99 by default, too low for an interval in seconds: one day is already
    // 86400.
    m_interval->setRange(0, std::numeric_limits<int>::max());
    // With tracking off the spin box reports a typed number once, on Return or loss of focus.
    // Otherwise typing 3600 would report 3, 36, 360 and 3600, each a separate change for the
    // binding.
    m_interval->setKeyboardTracking(false);
    m_interval->setSuffix(tr(" seconds"));
    m_interval->setAccessibleName(tr("Phased Rollout Interval"));
    QHBoxLayout* layout = rowLayout(this);
    layout->addWidget(m_interval);
    layout->addStretch(1);
    new FieldBinding(m_interval, item, QStringLiteral("sparkleAttributes.phasedRolloutInterval"),
                     named(tr("Phased Rollout Interval")));
}

QWidget* NVLItemSparklePhasedRolloutIntervalViewController::initialFirstResponder() const
{
    return m_interval;
}

NVLItemSparkleInformationalUpdateViewController::NVLItemSparkleInformationalUpdateViewController(NVLFeedItem* item,
                                                                                                 QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_controls(this)
{
    setObjectName(QStringLiteral("ItemSparkleInformationalUpdateView"));
    new FieldBinding(m_controls.typePopUp, item, InformationalUpdateKeyPath, named(tr("Informational Update")));
    FieldBinding::Options versions = named(tr("Informational Versions"));
    // The item's list of versions and the field's text have different forms, so this binding names
    // a transformer to convert between them. The name is a UTF-16 constant and has to be made a
    // QString first.
    versions.valueTransformerName = QString::fromUtf16(NVLValueTransformers::ArrayToStringTransformerName);
    new FieldBinding(m_controls.versionsField, item, QStringLiteral("sparkleAttributes.informationalUpdateVersions"),
                     versions);
    m_belowVersionBinding = new FieldBinding(m_controls.belowVersionField, item,
                                             QStringLiteral("sparkleAttributes.informationalUpdateBelowVersion"),
                                             named(tr("Informational Below Version")));
    // activated is emitted for a choice made by the user and not for an index set by code, so a
    // model change never moves the focus.
    connect(m_controls.typePopUp, &QComboBox::activated, this,
            &NVLItemSparkleInformationalUpdateViewController::changeType);
    // Either value can change outside this row, for example when the feed's framework version is
    // raised in its settings, and both lead to the same refresh.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_typeObservation = context->observe(item, InformationalUpdateKeyPath, [this] { updateFields(); });
        m_generationObservation = context->observe(item, GenerationKeyPath, [this] { updateFields(); });
    }
    // Sets up the first state; for an item without a context, only changeType refreshes the row
    // afterwards.
    updateFields();
}

bool NVLItemSparkleInformationalUpdateViewController::showBelowVersionOption() const
{
    // Reads the framework version from the item at each call, so the answer cannot lag behind the
    // feed.
    return InformationalUpdateControls::offersBelowVersionType(item()->value(GenerationKeyPath));
}

void NVLItemSparkleInformationalUpdateViewController::updateFields()
{
    // The type comes from the item, not from the pop-up. A missing value converts to 0 and is
    // handled as type 0.
    m_controls.showForType(item()->value(InformationalUpdateKeyPath).toLongLong(), item()->value(GenerationKeyPath));
}

void NVLItemSparkleInformationalUpdateViewController::changeType(int index)
{
    // The fields must be refreshed before the focus moves, since a hidden widget cannot take the
    // focus. The pop-up's index is passed on as the type.
    updateFields();
    m_controls.focusFieldOfType(index);
}

QWidget* NVLItemSparkleInformationalUpdateViewController::initialFirstResponder() const
{
    return m_controls.typePopUp;
}

nvl::Result<void> NVLItemSparkleInformationalUpdateViewController::commitEditing()
{
    // The two text fields are flushed by different routes: the token field commits its own text,
    // the version limit goes through its binding.
    m_controls.versionsField->commitText();
    m_belowVersionBinding->commitPendingEdit();
    return nvl::ok();
}
