#pragma once

#include <QMenu>
#include <QVariantList>

#include <functional>

// The Share menu: filled each time it opens with the services for the contents its provider
// answers, or the one disabled "No Services Apply".
class NVLShareMenu final : public QMenu {
    Q_OBJECT

public:
    using ContentsProvider = std::function<QVariantList()>;

    explicit NVLShareMenu(ContentsProvider provider, QWidget* parent = nullptr);

    // Rebuilds the menu's entries for the current contents.
    void updateShareMenu();

private:
    void performSharingService(int service, const QVariantList& items);

    ContentsProvider m_provider;
};
