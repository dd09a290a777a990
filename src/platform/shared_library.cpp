/*
 * Opens shared libraries at run time and stores the addresses of the named calls in the caller's
 * slots. A module of the program's own is tried by full path, folder by folder, before the plain
 * search by name. Successful opens are never closed, so the stored addresses stay valid.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <vector>

namespace tv {

namespace {

bool look_up(void* library, const char* soname, std::initializer_list<LibraryCall> calls, std::string& why) {
  for (const LibraryCall& c : calls) {
    *c.slot = dlsym(library, c.name);
    if (!*c.slot) {
      why = std::string(soname) + " lacks " + c.name;
      return false;
    }
  }
  return true;
}

// The folders the loader searches for a dlopen made by the object holding `address`: its run
// path with $ORIGIN expanded, among the others.
std::vector<std::string> search_folders(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  // The main program has an empty l_name, hence the null open; RTLD_NOLOAD only takes a handle to
  // an object already loaded, which the dlclose below gives back.
  void* self = map->l_name[0] ? dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD) : dlopen(nullptr, RTLD_LAZY);
  if (!self) return {};
  std::vector<std::string> folders;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> buffer(size.dls_size);
    auto* list = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *list = size;
    // This request reads the size and count from the list's own header, so they are copied in
    // first.
    if (dlinfo(self, RTLD_DI_SERINFO, list) == 0)
      for (unsigned i = 0; i < list->dls_cnt; ++i) folders.emplace_back(list->dls_serpath[i].dls_name);
  }
  dlclose(self);
  return folders;
}

}  // namespace

bool open_library(const char* soname, std::initializer_list<LibraryCall> calls, std::string& why) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    why = e ? e : std::string("cannot open ") + soname;
    return false;
  }
  return look_up(library, soname, calls, why);
}

bool open_own_library(const char* file, const void* address, std::initializer_list<LibraryCall> calls,
                      std::string& why) {
  for (const std::string& folder : search_folders(address)) {
    const std::string path = folder + "/" + file;
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return look_up(library, file, calls, why);
    // Stopping here reports the real load error, which a later folder's "not found" would hide.
    if (access(path.c_str(), F_OK) == 0) {  // there, but it cannot be loaded (a library it needs is missing)
      const char* e = dlerror();
      why = e ? e : "cannot open " + path;
      return false;
    }
  }
  // Also reached when search_folders came back empty.
  return open_library(file, calls, why);
}

}  // namespace tv
