// Taking paths apart and putting them together again.
#include "base/sys/FileName.h"

#include <dlfcn.h>
#include <link.h>

#include "base/sys/Folders.h"

namespace sys {

void FileName::Split(std::string_view path) {
  mDrive.clear();
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  mDir = std::string(path.substr(0, nameStart));
  const std::string_view file = path.substr(nameStart);
  // The extension starts at the last dot, unless that dot opens the name (".profile", "..").
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file == "..") {
    mName = std::string(file);
    mExtension.clear();
  } else {
    mName = std::string(file.substr(0, dot));
    mExtension = std::string(file.substr(dot));
  }
}

void FileName::SplitExecutablePath() {
  mPath = GetExecutablePath();
  Split(mPath);
}

bool FileName::SplitExecutablePath(rw::ModuleHandle module) {
  std::string path;
  if (module == nullptr) {
    path = GetExecutablePath();
  } else {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
      return false;
    // The dynamic linker names the executable's own map with the empty text; the path it was
    // started with may be relative, so take the executable's path from the system instead.
    path = (map->l_name == nullptr || map->l_name[0] == '\0') ? GetExecutablePath() : std::string(map->l_name);
  }
  if (path.empty()) return false;
  mPath = std::move(path);
  Split(mPath);
  return true;
}

void FileName::SplitPath(bool havePath) {
  if (!havePath) mPath = GetExecutablePath();
  Split(mPath);
}

void FileName::NameBesideExecutable(bool keep, std::string_view path) {
  if (keep) return;
  const FileName given(path);
  SplitExecutablePath();
  mName = given.mName;
  mExtension = given.mExtension;
}

const std::string& FileName::Compose() {
  mPath = mDrive + mDir;
  if (!mPath.empty() && mPath.back() != '/') mPath.push_back('/');
  mPath += mName;
  if (!mExtension.empty() && mExtension.front() != '.') mPath.push_back('.');
  mPath += mExtension;
  return mPath;
}

void FileName::CopyLocation(const FileName& other) {
  mDrive = other.mDrive;
  mDir = other.mDir;
}

std::string FileName::CutComponent(std::string_view text) {
  if (text.size() <= kMaxComponent) return std::string(text);
  std::size_t end = kMaxComponent;
  // Do not cut a UTF-8 sequence in two: back off over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string GetModuleFolder() {
  FileName name;
  name.SplitExecutablePath();
  return name.Folder();
}

std::string PathBesideExecutable(std::string_view name, std::string_view extension) {
  FileName path;
  path.SplitExecutablePath();
  path.SetName(name);
  path.SetExtension(extension);
  return path.Compose();
}

}  // namespace sys
