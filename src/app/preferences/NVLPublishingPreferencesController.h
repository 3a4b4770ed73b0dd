#pragma once

#include "widgets/NVLPreferencesViewController.h"

#include <QPointer>

class NVLLibrary;
class NVLLibraryManager;
class QComboBox;
class QMessageBox;
class QPushButton;

namespace nvl {
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// The Publishing pane: which of the library's computers publishes scheduled feeds (the library's
// devices by name, this one marked), the style of generated server file names, the quit question
// while feeds are scheduled and the two logging switches. The reset removes its four defaults keys
// and leaves the devices alone; the device list has a reset of its own.
class NVLPublishingPreferencesController final : public NVLPreferencesViewController {
    Q_OBJECT

public:
    NVLPublishingPreferencesController(NVLLibraryManager* libraryManager, nvl::UserDefaults& defaults,
                                       QWidget* parent = nullptr);

    QString toolbarIdentifier() const override;
    QString helpAnchor() const override { return QStringLiteral("publishingprefs"); }
    QString title() const override { return tr("Publishing"); }
    void resetToDefaultValues() override;

    // The library of the main context; null before it loads.
    NVLLibrary* library() const;
    QComboBox* devicePopUp() const { return m_devices; }
    // Fills the device pop-up from the library's devices, the scheduling device selected.
    void reloadDevices();
    // "Are you sure you want to reset the device list?" over the window; Reset leaves this computer
    // alone in the list as the scheduling device. The question is returned for tests.
    QMessageBox* confirmResetDeviceList();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void deviceChosen(int index);

    NVLLibraryManager* m_libraryManager;
    QComboBox* m_devices = nullptr;
    QPushButton* m_resetDevices = nullptr;
    QPointer<nvl::ManagedObjectContext> m_observedContext;
};
