// ThreadSanitizer's options, compiled into every program of a RW_TSAN build (the program, its
// crash handler, the test programs and tools) and read by the sanitizer at start. Qt, SQLite,
// GLib and libcurl are not built with the sanitizer, and the locks behind Qt's queued signals and
// posted events (its futex-based QMutex) are invisible to it: the allocations and copies those
// libraries make for threads that are in fact ordered would be reported as races. Only calls made
// from our own, instrumented code are checked, which covers every table our threads share: a race
// between two of our threads still ends the program with the sanitizer's failure status.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

// The one hand-over through Qt's event queue that our own code compiles: QMetaObject::invokeMethod
// with a functor, called on a worker thread, builds the functor's slot object inline (instrumented)
// and Qt posts it to the receiving thread behind the invisible lock, so the receiver's call and
// deletion of that object look unordered. Only a race one of whose accesses is made while that
// template of Qt's header is on the stack is left out (our code calls it with queued connections
// only); our own code on either side of the hand-over is still checked.
extern "C" const char* __tsan_default_suppressions() { return "race:QtCore/qobjectdefs.h\n"; }
