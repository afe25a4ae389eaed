// ThreadSanitizer's settings, compiled into every program of a RW_TSAN build (the program, its
// crash handler, the test programs and tools) and read by the sanitizer at start.
//
// Qt, GLib, SQLite and the other system libraries are not built with the sanitizer, and the locks
// behind Qt's queued signals and posted events (its futex-based QMutex) are invisible to it: the
// allocations and copies those libraries make for threads that are in fact ordered would be
// reported as races. The calls those libraries make into the sanitizer's interceptors (malloc,
// free, memcpy, ...) are therefore left out, library by library. The sanitizer's broader option
// for this, ignore_noninstrumented_modules, is not used: with it, a plain race between two of our
// own threads (an int written by a std::thread and a QThread without a lock) went unreported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt5Core.so\n"
         "called_from_lib:libQt5Gui.so\n"
         "called_from_lib:libQt5Widgets.so\n"
         "called_from_lib:libQt5Network.so\n"
         "called_from_lib:libQt5DBus.so\n"
         "called_from_lib:libQt5Sql.so\n"
         "called_from_lib:libqsqlite.so\n"
         "called_from_lib:libqoffscreen.so\n"
         // In a real X server (the script tests that run the program under Xvfb): Qt's xcb plugin and
         // the X, xcb and GL client libraries. Qt's xcb event thread is ended with QThread::wait, a
         // futex wait the sanitizer does not see, and the X libraries lock a display's mutex in one
         // library and unlock it in another, so they are left out together. The DRM drivers that
         // Mesa loads and unloads again are not listed: the sanitizer stops when a listed library is
         // unloaded. The mutex reports of library finalisers at exit (_dl_call_fini) are theirs too.
         "called_from_lib:libQt5XcbQpa.so\n"
         "called_from_lib:libEGL.so\n"
         "called_from_lib:libEGL_mesa.so\n"
         "called_from_lib:libGL.so\n"
         "called_from_lib:libGLESv1_CM.so\n"
         "called_from_lib:libGLESv2.so\n"
         "called_from_lib:libGLU.so\n"
         "called_from_lib:libGLX.so\n"
         "called_from_lib:libGLX_indirect.so\n"
         "called_from_lib:libGLX_mesa.so\n"
         "called_from_lib:libGLdispatch.so\n"
         "called_from_lib:libICE.so\n"
         "called_from_lib:libSM.so\n"
         "called_from_lib:libX11-xcb.so\n"
         "called_from_lib:libX11.so\n"
         "called_from_lib:libXau.so\n"
         "called_from_lib:libXaw.so\n"
         "called_from_lib:libXcomposite.so\n"
         "called_from_lib:libXcursor.so\n"
         "called_from_lib:libXdamage.so\n"
         "called_from_lib:libXdmcp.so\n"
         "called_from_lib:libXext.so\n"
         "called_from_lib:libXfixes.so\n"
         "called_from_lib:libXft.so\n"
         "called_from_lib:libXi.so\n"
         "called_from_lib:libXinerama.so\n"
         "called_from_lib:libXmu.so\n"
         "called_from_lib:libXmuu.so\n"
         "called_from_lib:libXpm.so\n"
         "called_from_lib:libXrandr.so\n"
         "called_from_lib:libXrender.so\n"
         "called_from_lib:libXss.so\n"
         "called_from_lib:libXt.so\n"
         "called_from_lib:libXtst.so\n"
         "called_from_lib:libXv.so\n"
         "called_from_lib:libXxf86dga.so\n"
         "called_from_lib:libXxf86vm.so\n"
         "called_from_lib:libdrm.so\n"
         "called_from_lib:libgbm.so\n"
         "called_from_lib:libglapi.so\n"
         "called_from_lib:libxcb-cursor.so\n"
         "called_from_lib:libxcb-damage.so\n"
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
         "called_from_lib:libxkbfile.so\n"
         "called_from_lib:libxshmfence.so\n"
         "mutex:_dl_call_fini\n"
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libsqlite3.so\n"
         "called_from_lib:libdbus-1.so\n"
         "called_from_lib:libfontconfig.so\n"
         "called_from_lib:libfreetype.so\n"
         "called_from_lib:libcrypto.so\n"  // OpenSSL, loaded by Qt Network for HTTPS
         "called_from_lib:libssl.so\n"
         "called_from_lib:libcurl.so\n"  // the account client's transfers and resolver thread
         "called_from_lib:libgsf-1.so\n"
         "called_from_lib:libxml2.so\n"
         "called_from_lib:libsecret-1.so\n"
         // The one hand-over through Qt's event queue that our own code compiles:
         // QMetaObject::invokeMethod with a functor, called on a worker thread, builds the functor's
         // slot object inline (instrumented) and Qt posts it to the receiving thread behind the
         // invisible lock, so the receiver's call and deletion of that object look unordered. A race
         // one of whose accesses is made while that template of Qt's header is on the stack is left
         // out (our code calls it with queued connections only).
         "race:QtCore/qobjectdefs.h\n"
         // Qt's clean-up of orphaned connections. A connection dropped while a signal of its sender
         // might be on its way is put on the sender's list of orphans; whichever thread next cleans
         // that list (QObjectPrivate::ConnectionData::deleteOrphaned) frees it, and with it the slot
         // object of a functor or member-function connection, whose destructor is our instrumented
         // code. For a network reply that thread can be the network access manager's own HTTP thread:
         // Qt connects the reply's signals to the QHttpThreadDelegate it moves there, the delegate
         // deletes itself there once the transfer ends or is aborted, and its destructor cleans the
         // reply's orphans, which the reply's destructor, on the thread that made our connections,
         // may have just put there. Each step (the connect, the orphaning, the clean-up, which waits
         // until no signal of the reply is being emitted) holds the reply's lock from Qt's mutex
         // pool, which the sanitizer does not see, so the free looks unordered with the making of
         // the slot object. A race one of whose accesses is made under that clean-up is left out.
         "race:QObjectPrivate::ConnectionData::deleteOrphaned\n";
}
