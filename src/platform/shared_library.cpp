#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tv {

bool open_library(const char* soname, std::initializer_list<LibraryCall> calls, std::string& why) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    why = e ? e : std::string("cannot open ") + soname;
    return false;
  }
  for (const LibraryCall& c : calls) {
    *c.slot = dlsym(library, c.name);
    if (!*c.slot) {
      why = std::string(soname) + " lacks " + c.name;
      return false;
    }
  }
  return true;
}

}  // namespace tv
