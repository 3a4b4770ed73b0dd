#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

class FieldStateBinding;
class NVLLibrary;
class QCheckBox;
class QSpinBox;

namespace nvl {
class UserDefaults;
} // namespace nvl

// How a feed treats its items: a limit on the number of published items (older ones are deleted,
// after a question), whether enclosure addresses may use HTTPS, and, while the library is stored in
// Cloud Sync, whether enclosure files waiting to be published travel with it. The two destructive
// settings are not bound to their controls: each change goes through its confirmation, and the
// controls are set back from the model when the person cancels.
class NVLFeedItemsSettingsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    // "Apply to all feeds" keeps the choice in `defaults` for new feeds.
    explicit NVLFeedItemsSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    QCheckBox* limitMaxNumberOfItemsCheckbox() const { return m_limit; }
    QSpinBox* maxNumberOfItemsField() const { return m_maximum; }
    QCheckBox* allowHTTPSEnclosuresCheckbox() const { return m_allowHTTPS; }
    QCheckBox* storeEnclosuresCheckbox() const { return m_storeEnclosures; }

    // The controls' actions.
    void confirmLimitNumberOfItems();
    void confirmChangeMaxNumberOfItems();
    void changeAllowHTTPSEnclosures();
    void changeStoreEnclosures();

    // The controls from the model.
    void updateMaxNumberOfItems();
    void updateStoreEnclosures();

    // The number of the feed's published items (drafts not counted), counted in the store.
    qint64 publishedItemCount() const;

protected:
    void feedDidChange() override;

private:
    // Asks the item-limit question for the maximum; Continue applies it, Cancel puts the controls back.
    void confirmLimitMaxNumberOfItemsToCount(qint64 maximum);
    void confirmStoreEnclosuresInCloud(bool store);

    nvl::UserDefaults& m_defaults;
    QCheckBox* m_limit;
    QSpinBox* m_maximum;
    QCheckBox* m_allowHTTPS;
    QCheckBox* m_storeEnclosures;
    NVLLibrary* m_library = nullptr;
    FieldStateBinding* m_storeInCloud = nullptr;
};
