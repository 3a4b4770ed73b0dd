#include "retrieval/NVLAuthenticationPanel.h"

#include <atomic>

namespace {

std::atomic<NVLAuthenticationPanel*> sharedInstance{nullptr};

} // namespace

NVLAuthenticationPanel* NVLAuthenticationPanel::sharedPanel()
{
    return sharedInstance.load();
}

void NVLAuthenticationPanel::setSharedPanel(NVLAuthenticationPanel* panel)
{
    sharedInstance.store(panel);
}
