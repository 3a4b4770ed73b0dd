#pragma once

// The application's own resources (icons) live in a static library: whoever shows them first
// registers them, once, so that tests and the application alike find them.
namespace AppResources {
void ensureLoaded();
}
