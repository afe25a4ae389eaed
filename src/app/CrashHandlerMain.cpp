// The crash handler that sits beside the program ("crashpad_handler"). The crash-report client
// writes its reports itself and sends nothing; this tool lists the reports kept in a crash
// database folder: "crashpad_handler --database <folder>" prints one report path per line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--database") != 0) {
    std::fprintf(stderr, "usage: %s --database <folder>\n", argc > 0 ? argv[0] : "crashpad_handler");
    return 2;
  }
  const std::filesystem::path reports = std::filesystem::path(argv[2]) / "reports";
  std::error_code error;
  if (!std::filesystem::is_directory(reports, error)) return 0;
  for (const auto& entry : std::filesystem::directory_iterator(reports, error)) {
    if (entry.is_regular_file(error)) std::printf("%s\n", entry.path().c_str());
  }
  if (error) {
    std::fprintf(stderr, "cannot list %s: %s\n", reports.c_str(), error.message().c_str());
    return 1;
  }
  return 0;
}
