#pragma once
// The programs whose start-up is timed; each prints "shown" on stdout once its dialog is on
// screen, then ends.

namespace ds::bench {

/// Ends at once: the cost of starting a process at all.
int RunEmptyProcess();
/// The bare program's dialog built from this project's widgets (buttoned edits, balloon
/// hint) under the application object.
int RunPlatformDialog(int argc, char** argv);

}  // namespace ds::bench
