#pragma once

class NVLPreviewChild;
class QWidget;
struct NVLPreviewServices;

// The pane's podcast episode child (preview type 2). The child's view is made with parent as its Qt
// parent, which owns it. Null while the episode page is not built: the pane then shows the standard
// child for such items too.
namespace PodcastPreviewChild {

NVLPreviewChild* make(const NVLPreviewServices& services, QWidget* parent);

} // namespace PodcastPreviewChild
