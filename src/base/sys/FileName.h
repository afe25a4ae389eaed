// A path taken apart into drive, folder, name and extension, and names beside the executable.
#pragma once

#include <string>
#include <string_view>

#include "platform/Resources.h"

namespace sys {

// The four parts of a path and a whole path. The drive is always empty here (paths have no drive
// letters); the folder keeps its leading and trailing separator; the extension keeps its dot.
class FileName {
 public:
  // Longest name or extension the setters keep, in bytes (the file system's limit for one
  // component); a longer text is cut at a character boundary.
  static constexpr std::size_t kMaxComponent = 255;

  FileName() = default;
  explicit FileName(std::string_view path) { Split(path); }

  // Fills drive, folder, name and extension from the path. The path field is left as it was.
  void Split(std::string_view path);
  // Reads the executable's path into the path field and splits it.
  void SplitExecutablePath();
  // Reads into the path field the full path of the module (the executable or a shared library)
  // that holds the address `module`, and splits it; a null module is the executable. False, with
  // the record unchanged, when no loaded module holds the address or its path cannot be read.
  bool SplitExecutablePath(rw::ModuleHandle module);
  // With havePath clear, first reads the executable's path into the path field; then splits the
  // path field.
  void SplitPath(bool havePath);
  // With keep clear, takes name and extension from the path and drive and folder from the
  // executable (whose path is left in the path field); with keep set, changes nothing.
  void NameBesideExecutable(bool keep, std::string_view path);

  // Sets the path field from the four parts and returns it.
  const std::string& Compose();
  // Drive followed by folder.
  std::string Folder() const { return mDrive + mDir; }
  // Name followed by extension.
  std::string NameWithExtension() const { return mName + mExtension; }

  void SetName(std::string_view name) { mName = CutComponent(name); }
  void SetExtension(std::string_view extension) { mExtension = CutComponent(extension); }
  // Copies drive and folder from the other record.
  void CopyLocation(const FileName& other);

  const std::string& Drive() const { return mDrive; }
  const std::string& Dir() const { return mDir; }
  const std::string& Name() const { return mName; }
  const std::string& Extension() const { return mExtension; }
  const std::string& Path() const { return mPath; }
  void SetPath(std::string_view path) { mPath = path; }

 private:
  static std::string CutComponent(std::string_view text);

  std::string mDrive;
  std::string mDir;
  std::string mName;
  std::string mExtension;
  std::string mPath;
};

// The executable's folder, ending with "/".
std::string GetModuleFolder();
// The executable's folder joined with the given name and extension.
std::string PathBesideExecutable(std::string_view name, std::string_view extension);

}  // namespace sys
