/*
 * Builds the publishing settings and keeps a pop-up of the library's devices in step with the
 * store. reloadDevices rebuilds that list from a fetch; it runs on construction, on each show,
 * after a confirmed reset and whenever the observed context reports a change to a device or the
 * library. A choice in the pop-up goes the other way, through deviceChosen, which looks the device
 * up again and hands it to the publishing operations. The remaining widgets are bound to defaults
 * keys by base class helpers and do not depend on a library being loaded.
 */
#include "app/preferences/NVLPublishingPreferencesController.h"

#include "appcore/PreferencesPanes.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/PublishOperations.h"
#include "widgets/Alert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

NVLPublishingPreferencesController::NVLPublishingPreferencesController(NVLLibraryManager* libraryManager,
                                                                       nvl::UserDefaults& defaults, QWidget* parent)
    : NVLPreferencesViewController(defaults, parent), m_libraryManager(libraryManager)
{
    setObjectName(toolbarIdentifier());
    setWindowTitle(title());
    auto* column = new QVBoxLayout(this);
    auto* scheduling = new QGroupBox(tr("Scheduled Publishing"), this);
    auto* schedulingForm = new QFormLayout(scheduling);
    m_devices = new QComboBox(this);
    m_devices->setObjectName(QStringLiteral("scheduledFeedsDevice"));
    m_devices->setAccessibleName(tr("Computer that publishes scheduled feeds"));
    // The activated signal comes only from a choice by the user, so the selection that
    // reloadDevices sets does not reschedule anything.
    connect(m_devices, &QComboBox::activated, this, &NVLPublishingPreferencesController::deviceChosen);
    m_resetDevices = new QPushButton(tr("Reset Device List…"), this);
    m_resetDevices->setObjectName(QStringLiteral("resetDeviceListButton"));
    connect(m_resetDevices, &QPushButton::clicked, this, [this] { confirmResetDeviceList(); });
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(m_devices, 1);
    deviceRow->addWidget(m_resetDevices);
    schedulingForm->addRow(tr("Publish scheduled feeds on:"), deviceRow);
    schedulingForm->addRow(QString(), makeCheckBox(tr("Ask before quitting while feeds are scheduled"),
                                                   PreferencesPanes::AskBeforeQuittingWhenFeedsScheduledKey));
    column->addWidget(scheduling);

    auto* files = new QGroupBox(tr("Files"), this);
    auto* filesForm = new QFormLayout(files);
    QList<std::pair<QString, QVariant>> styles;
    for (const PreferencesPanes::Choice& choice : PreferencesPanes::filenameStyleChoices()) {
        styles.append({choice.title, choice.value});
    }
    filesForm->addRow(tr("Generated file names:"), makePopUp(PreferencesPanes::GeneratedFilenameStyleKey, styles));
    column->addWidget(files);

    auto* logging = new QGroupBox(tr("Publish Log"), this);
    auto* loggingColumn = new QVBoxLayout(logging);
    loggingColumn->addWidget(
        makeCheckBox(tr("Log the conversation with servers in detail"), PreferencesPanes::ServerDebugKey));
    loggingColumn->addWidget(
        makeCheckBox(tr("Log the requests to weblogs"), PreferencesPanes::WeblogLoggingEnabledKey));
    column->addWidget(logging);
    column->addStretch(1);
    column->addLayout(makeButtonRow());
    // Comes last, since it needs both the pop-up and the reset button to exist.
    reloadDevices();
}

QString NVLPublishingPreferencesController::toolbarIdentifier() const
{
    return PreferencesPanes::PublishingIdentifier;
}

void NVLPublishingPreferencesController::resetToDefaultValues()
{
    PreferencesPanes::removeKeys(defaults(), PreferencesPanes::publishingResetKeys());
}

// Asked for afresh at each use and not stored, so a library that loads after the pane was built is
// picked up. Callers must handle null.
NVLLibrary* NVLPublishingPreferencesController::library() const
{
    return m_libraryManager ? m_libraryManager->library() : nullptr;
}

void NVLPublishingPreferencesController::showEvent(QShowEvent* event)
{
    // The library may have loaded since the pane was built or last shown, and without a library no
    // context is observed that could report it.
    reloadDevices();
    NVLPreferencesViewController::showEvent(event);
}

void NVLPublishingPreferencesController::reloadDevices()
{
    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from going out as signals.
    const QSignalBlocker blocker(m_devices);
    m_devices->clear();
    NVLLibrary* library = this->library();
    // Without a library the list stays empty and both controls are disabled, until a later reload
    // finds one.
    m_devices->setEnabled(library != nullptr);
    m_resetDevices->setEnabled(library != nullptr);
    if (!library) {
        return;
    }
    nvl::ManagedObjectContext* context = library->managedObjectContext();
    // Connects only when the context differs from the one last observed. Without this check every
    // reload would add another connection, and after three reloads one change would run the
    // handler three times. The QPointer becomes null when a context is destroyed, so a new one at
    // the same address is still connected.
    if (m_observedContext != context) {
        // Devices come and go with other computers' syncs, and with the reset.
        m_observedContext = context;
        connect(context, &nvl::ManagedObjectContext::objectsDidChange, this,
                [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                    const auto concernsDevices = [this](nvl::ManagedObject* object) {
                        // The library itself counts because the scheduling device is read from it:
                        // choosing another computer can change the library and no device.
                        return dynamic_cast<NVLDevice*>(object) || object == this->library();
                    };
                    if (std::any_of(changes.inserted.cbegin(), changes.inserted.cend(), concernsDevices) ||
                        std::any_of(changes.deleted.cbegin(), changes.deleted.cend(), concernsDevices) ||
                        std::any_of(changes.updated.keyBegin(), changes.updated.keyEnd(), concernsDevices) ||
                        std::any_of(changes.refreshed.cbegin(), changes.refreshed.cend(), concernsDevices)) {
                        reloadDevices();
                    }
                });
    }
    auto fetched = context->fetch(nvl::FetchRequest(QStringLiteral("Device")));
    // On failure the list has already been cleared and stays empty; the error only goes to the
    // log.
    if (!fetched) {
        qWarning("Cannot list the devices: %s", qUtf8Printable(fetched.error().debugDescription()));
        return;
    }
    const QString current = NVLDevice::currentDeviceIdentifier();
    QList<PreferencesPanes::DeviceEntry> entries;
    for (nvl::ManagedObject* object : std::as_const(*fetched)) {
        if (const auto* device = dynamic_cast<const NVLDevice*>(object)) {
            entries.append(PreferencesPanes::deviceEntry(*device, current));
        }
    }
    const NVLDevice* scheduling = library->scheduledFeedsDevice();
    for (const PreferencesPanes::DeviceEntry& entry : PreferencesPanes::sortedDevices(entries)) {
        // Each row carries the device's identifier as its data, which is what deviceChosen reads
        // back. No device pointer is kept in the pop-up.
        m_devices->addItem(entry.displayName, entry.deviceIdentifier);
        if (scheduling && scheduling->deviceIdentifier() == entry.deviceIdentifier) {
            // The row just added is the last one, so its index is the count less one. With sorted
            // devices A, B and C and B scheduling, the count is 2 after adding B, and index 1 is
            // selected.
            m_devices->setCurrentIndex(m_devices->count() - 1);
        }
    }
    if (!scheduling) {
        // A pop-up selects its first row by itself when filled from empty. Clearing the selection
        // avoids showing a computer as the scheduling one when none is set.
        m_devices->setCurrentIndex(-1);
    }
}

void NVLPublishingPreferencesController::deviceChosen(int index)
{
    NVLLibrary* library = this->library();
    // A library from this check also means that m_libraryManager is not null, which the
    // dereference further down depends on.
    if (!library || index < 0) {
        return;
    }
    const QString identifier = m_devices->itemData(index).toString();
    auto fetched = library->managedObjectContext()->fetch(nvl::FetchRequest(QStringLiteral("Device")));
    if (!fetched) {
        return;
    }
    for (nvl::ManagedObject* object : std::as_const(*fetched)) {
        auto* device = dynamic_cast<NVLDevice*>(object);
        // Choosing the device that already schedules matches nothing here, so the loop ends
        // without calling the operation. The same happens if the device is no longer in the store.
        if (device && device->deviceIdentifier() == identifier && library->scheduledFeedsDevice() != device) {
            (void)PublishOperations::scheduleFeedsOn(*m_libraryManager, device);
            return;
        }
    }
}

QMessageBox* NVLPublishingPreferencesController::confirmResetDeviceList()
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("resetDeviceListAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = tr("Are you sure you want to reset the device list?");
    alert.informativeText = tr("All devices will be removed and the default device for publishing scheduled feeds "
                               "will be set to this computer.");
    alert.buttons = {{tr("Reset"), UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    // The answer arrives through a callback, which may run after the pane is gone. The QPointer
    // lets it notice that, where a captured this could not.
    QPointer<NVLPublishingPreferencesController> pane = this;
    return Alert::show(alert, window(), [pane](const UserInteraction::AlertAnswer& answer) {
        // The answer's button is an index into the list above: 0 is Reset, and 1, Cancel, changes
        // nothing.
        if (answer.button != 0 || !pane || !pane->m_libraryManager) {
            return;
        }
        // The order matters: the devices are reset first, that result is then passed on to be kept
        // in the store, and the pop-up is read again last so that it shows the new list.
        pane->m_libraryManager->resetDevices();
        (void)ItemOperations::keepInStore(*pane->m_libraryManager);
        pane->reloadDevices();
    });
}
