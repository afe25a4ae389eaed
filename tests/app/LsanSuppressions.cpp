// The leak suppressions of lsan-qt.supp, built into the shell's test binary: LeakSanitizer asks
// for them through this hook at start (only in a sanitizer build).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
         "leak:libfontconfig.so\n";
}
