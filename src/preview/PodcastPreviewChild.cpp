/*
 * Makes the podcast episode preview, handing it the user defaults from the services and the Qt
 * parent.
 */
#include "preview/PodcastPreviewChild.h"

#include "preview/NVLPreviewChild.h"
#include "preview/podcast/NVLPodcastPreviewController.h"

namespace PodcastPreviewChild {

NVLPreviewChild* make(const NVLPreviewServices& services, QWidget* parent)
{
    return new NVLPodcastPreviewController(services.userDefaults, parent);
}

} // namespace PodcastPreviewChild
