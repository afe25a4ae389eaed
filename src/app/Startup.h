// The program's start-up, event loop and shut-down, in their fixed order. Each step is traced in
// the "app" group ("Start-up: ..." and "Shut-down: ..." lines) so that a run shows its order.
#pragma once

namespace rw::app {

// First the lock of the user's data folders (a start that finds it held says so on stderr and
// waits on its splash screen, with a Quit button that ends the program with status 0 having
// written nothing; one whose lock cannot be made goes on, says why on stderr and in the boot log,
// and shows the "Data Folder" box once its window is up, as does one with a folder of the session
// that cannot be made or written); then tracing, the deployment configuration, crash reporting,
// the Qt application with its names, the splash screen, COM, the component framework, the main window; then the event loop; then the
// workspace saved, the window destroyed, the framework shut down, COM released, the Qt application destroyed,
// "trace.ini" written, the crash-report session closed and, last, the lock given back. Returns the event
// loop's result, or EXIT_FAILURE in place of 0 when the workspace could not be saved at exit (the user is
// told). SIGTERM, SIGINT and SIGHUP end the event loop as a close of the window does, so the shut-down steps
// run; SIGXFSZ is ignored, so that a write past a file-size limit fails instead of killing the program.
// Throws what start-up cannot get past (an unreadable configuration named by RW_CONFIG).
int RunRigwright(int argc, char** argv);

}  // namespace rw::app
