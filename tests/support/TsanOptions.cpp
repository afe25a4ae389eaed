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
