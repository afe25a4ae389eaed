// Puts the test process into a locale whose decimal separator is "," (as Qt does from the
// environment), so that tests can show that parsing and printing do not depend on it.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rw::test {

class CommaLocaleScope {
 public:
  CommaLocaleScope() {
    mOldC = std::setlocale(LC_ALL, nullptr);
    mOldCpp = std::locale();
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
      if (Enter(name)) return;
    }
    // No comma locale installed: compile one into a cache folder shared by the test processes.
    const std::filesystem::path cache =
        std::filesystem::temp_directory_path() / ("rw-test-locales-" + std::to_string(getuid()));
    const std::filesystem::path target = cache / "de_DE.UTF-8";
    if (!std::filesystem::exists(target / "LC_NUMERIC")) {
      std::error_code ignored;
      std::filesystem::create_directories(cache, ignored);
      const std::filesystem::path staging = cache / ("staging-" + std::to_string(getpid()));
      const std::string command = "localedef -i de_DE -f UTF-8 '" + staging.string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) std::filesystem::rename(staging, target, ignored);
      std::filesystem::remove_all(staging, ignored);
    }
    setenv("LOCPATH", cache.c_str(), 1);
    Enter("de_DE.UTF-8");
  }

  ~CommaLocaleScope() {
    std::locale::global(mOldCpp);
    SetLocale(LC_ALL, mOldC.c_str());
  }

  // True when the process now writes "," as its decimal separator.
  bool Active() const { return mActive; }

 private:
  // glibc keeps a few bytes for each locale loaded from LOCPATH for the life of the process; they
  // are not ours to free, so the leak checker is told to look away while locales load.
  static const char* SetLocale(int category, const char* name) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const char* result = std::setlocale(category, name);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return result;
  }

  bool Enter(const char* name) {
    if (SetLocale(LC_ALL, name) == nullptr) return false;
    if (std::string(std::localeconv()->decimal_point) != ",") {
      SetLocale(LC_ALL, mOldC.c_str());
      return false;
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    try {
      std::locale::global(std::locale(name));  // streams made from now on use it too
    } catch (const std::runtime_error&) {
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    mActive = true;
    return true;
  }

  std::string mOldC;
  std::locale mOldCpp;
  bool mActive = false;
};

}  // namespace rw::test
