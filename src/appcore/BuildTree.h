#pragma once

// Whether this program runs where it was built, not from an install: only then may it fall back
// on files of the build and source trees (the crash helper, the help pages), which an installed
// program must never reach for.
namespace BuildTree {

bool isRunningFromBuildTree();

} // namespace BuildTree
