// ThreadSanitizer's settings, compiled into every program of a RW_TSAN build (the program, its
// crash handler, the test programs and tools) and read by the sanitizer at start.
//
// Qt, GLib and the other system libraries are not built with the sanitizer, and the locks behind
// Qt's queued signals, posted events and QThread::wait (its futex-based QMutex) are invisible to it:
// the allocations, copies and frees those libraries make for threads that are in fact ordered would
// be reported as races. The calls those libraries make into the sanitizer's interceptors (malloc,
// free, memcpy, ...) are therefore left out, library by library, and only where a run of the suite
// without the line reports something. The sanitizer's broader option for this,
// ignore_noninstrumented_modules, is not used: with it, a plain race between two of our own threads
// went unreported.
//
// What a line leaves out is lost for our own code too: a race between our code and a copy or free
// that a listed library makes of memory we share is silent (see the README). No line names our code
// or a template of Qt's headers that our code instantiates, so no line hides a race whose two accesses
// are both in our code; tests/tsan checks that such a race ends a program with the sanitizer's status,
// also when Qt runs the racing destructor or move of a value captured by a functor. Two lines once
// here are gone for that reason: "race:QtCore/qobjectdefs.h" (it hid any race made while
// QMetaObject::invokeMethod moved a captured value; the one hand-over it covered, the account
// worker's wake-up, is now a signal whose queued connection is made on the receiving thread) and
// "race:QObjectPrivate::ConnectionData::deleteOrphaned" (it hid any race in the destructor of a value
// captured by a functor connection, run when the connection is dropped or its sender deleted).
// Not listed either, since whole runs without them reported nothing: Qt Sql and its SQLite driver, the
// offscreen plugin, SQLite, fontconfig, FreeType, libssl, libcurl, libgsf and libxml2.
//
// The evidence beside each line: what a run without that line reported (the rest of the list in
// place). "The Xvfb tests" are app.OddDataFolderStartsAndSaysWhy and app.EndToEndSignInCloudAndChangeUser,
// the two that run the program in a real X server.
extern "C" const char* __tsan_default_suppressions() {
  // Without the first line: 167 of 1,540 tests failed with 701 reports in a whole run; the cloud
  // synchronisation tests run in one process gave 455 reports in their first 8 tests, one failed.
  return "called_from_lib:libQt5Core.so\n"
         // Without it: 13 races in the window tests (MainWindowTest, CloudCommandsTest,
         // CloudDownloadTest run in one process), each a new and a delete in libQt5Gui on two threads.
         "called_from_lib:libQt5Gui.so\n"
         // Without it: a run of the suite failed one test, the dialogs' proposed names
         // (FixtureFileDialogsTest), with 2 races inside libQt5Widgets: a copy on the thread that Qt
         // Widgets starts for a file dialog and a free on the main thread. The window and editor tests
         // alone reported nothing.
         "called_from_lib:libQt5Widgets.so\n"
         // Without it: 720 races in the cloud synchronisation and upload tests (run in
         // one process), on the buffers and objects of the network access manager's HTTP thread.
         "called_from_lib:libQt5Network.so\n"
         // D-Bus and what works over it: Qt's D-Bus thread, libdbus-1 under it, GIO and GObject, and
         // libsecret, through which the account's session key is looked for in the desktop's keyring.
         // They are busy only where a D-Bus bus is found, as in a desktop session; where none runs (CI,
         // containers) a whole run without them reports nothing. With a session bus (dbus-run-session):
         // without the first three, the data-folder test failed in every one of its 10 program starts,
         // with 167 races and 9 lock-order inversions on memory and locks that libdbus-1 and GIO make on
         // one thread and use on another; with those three but without GObject and libsecret, 7 double
         // locks, a lock-order inversion and a race inside GObject under the session key's look-up.
         "called_from_lib:libQt5DBus.so\n"
         "called_from_lib:libdbus-1.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libsecret-1.so\n"
         // Without it, every program that loads GObject (each test program, through libgsf under the
         // platform layer; the program; rw_make_workspace) ended at its start with status 66, with a
         // session bus (dbus-run-session) and without one alike, also when only listing its tests:
         // GObject's type registration, run while the library loads, read-locks a GLib lock that the
         // sanitizer reported as "read lock of a write locked mutex" in g_rw_lock_reader_lock, and then
         // its own deadlock detector failed a CHECK (sanitizer_deadlock_detector.h:63, its table of a
         // thread's 64 recursive locks full). ctest ran no test: listing the first program's tests
         // failed.
         // With that detector and the mutex reports off as well (TSAN_OPTIONS="detect_deadlocks=0
         // report_mutex_bugs=0"), the window tests named above passed in one process with 6 races
         // without a session bus and 8 with one; run by ctest, each test in its own process, 27 of
         // their 28 failed, with 99 races without a bus and 97 with one. All were on the event-loop
         // wake-up descriptors that GLib makes, writes and closes (eventfd, write, close) and, in
         // one process, a free inside GLib.
         "called_from_lib:libglib-2.0.so\n"
         // OpenSSL, loaded by Qt Network and libcurl for HTTPS. Without it: 16 races in the cloud
         // synchronisation and upload tests, on the locks and memory that OpenSSL makes while a request is
         // built and frees on Qt's HTTP thread.
         "called_from_lib:libcrypto.so\n"
         // In a real X server (the Xvfb tests): Qt's xcb plugin, whose event thread is ended with
         // QThread::wait. Without it: the data-folder test failed, each of its 10 program starts with
         // "unlock of an unlocked mutex (or by a wrong thread)" inside libQt5XcbQpa.
         "called_from_lib:libQt5XcbQpa.so\n"
         // The X, xcb and GL client libraries that the program and Qt's xcb plugin (with its GLX
         // integration) load under Xvfb, as /proc/PID/maps of every program of a whole run showed. They
         // lock a display's mutex in one library and unlock it in another, so they are left out
         // together. Without them: the data-folder test failed with 10 lock-order inversions and 9
         // destructions of a locked mutex inside libxcb, and a race on a file descriptor number that
         // libxcb had received (recvmsg) and the account worker's random-number source then opened.
         // Not listed, since nothing loads them under Xvfb: EGL (Qt's EGL integration, used only when
         // asked for with QT_XCB_GL_INTEGRATION), GLES, GLU, gbm and the X libraries of other
         // toolkits; on a real display with another GL driver a report may come from a library not
         // listed here. The DRM drivers that Mesa loads and unloads again (swrast_dri, libdrm_amdgpu,
         // ...) must not be listed: the sanitizer stops when a listed library is unloaded.
         "called_from_lib:libGL.so\n"
         "called_from_lib:libGLX.so\n"
         "called_from_lib:libGLX_mesa.so\n"
         "called_from_lib:libGLdispatch.so\n"
         "called_from_lib:libICE.so\n"
         "called_from_lib:libSM.so\n"
         "called_from_lib:libX11-xcb.so\n"
         "called_from_lib:libX11.so\n"
         "called_from_lib:libXau.so\n"
         "called_from_lib:libXcursor.so\n"
         "called_from_lib:libXdmcp.so\n"
         "called_from_lib:libXext.so\n"
         "called_from_lib:libXfixes.so\n"
         "called_from_lib:libXrender.so\n"
         "called_from_lib:libXxf86vm.so\n"
         "called_from_lib:libdrm.so\n"
         "called_from_lib:libglapi.so\n"
         "called_from_lib:libxcb-dri2.so\n"
         "called_from_lib:libxcb-dri3.so\n"
         "called_from_lib:libxcb-glx.so\n"
         "called_from_lib:libxcb-icccm.so\n"
         "called_from_lib:libxcb-image.so\n"
         "called_from_lib:libxcb-keysyms.so\n"
         "called_from_lib:libxcb-present.so\n"
         "called_from_lib:libxcb-randr.so\n"
         "called_from_lib:libxcb-render-util.so\n"
         "called_from_lib:libxcb-render.so\n"
         "called_from_lib:libxcb-shape.so\n"
         "called_from_lib:libxcb-shm.so\n"
         "called_from_lib:libxcb-sync.so\n"
         "called_from_lib:libxcb-util.so\n"
         "called_from_lib:libxcb-xfixes.so\n"
         "called_from_lib:libxcb-xinerama.so\n"
         "called_from_lib:libxcb-xinput.so\n"
         "called_from_lib:libxcb-xkb.so\n"
         "called_from_lib:libxcb.so\n"
         "called_from_lib:libxkbcommon-x11.so\n"
         "called_from_lib:libxkbcommon.so\n"
         "called_from_lib:libxshmfence.so\n"
         // The library finalisers run at exit in the dynamic loader. Without it: the data-folder test
         // failed with 9 "unlock of an unlocked mutex" reports inside ld-linux (_dl_call_fini).
         "mutex:_dl_call_fini\n";
}
