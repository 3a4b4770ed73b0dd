#include "preview/PodcastPreviewChild.h"

namespace PodcastPreviewChild {

NVLPreviewChild* make(const NVLPreviewServices&, QWidget*)
{
    return nullptr;
}

} // namespace PodcastPreviewChild
