#pragma once

namespace nvl {

// Registers the text module's bundled resources (the HTML template, named colours and pictures). A static
// library's resources are not registered on their own; calling this more than once is harmless.
void initTextResources();

} // namespace nvl
