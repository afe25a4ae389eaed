// ThreadSanitizer's options for the test binaries whose tests run threads through Qt and SQLite
// (the fixture library's and the shell's), read at start in a RW_TSAN build only. Qt,
// SQLite and GLib are not built with the sanitizer, and the locks behind Qt's queued signals and
// posted events (its futex-based QMutex) are invisible to it: the allocations and copies those
// libraries make for threads that are in fact ordered would be reported as races. Only calls made
// from our own, instrumented code are checked, which covers every table our threads share.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
