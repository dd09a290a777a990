// Libraries opened when first needed rather than at start: a window system or a file format
// that most runs never use should not cost every run its loading time.
#pragma once
#include <initializer_list>
#include <string>

namespace tv {

// One entry point to look up: its name and where its address goes.
struct LibraryCall {
  const char* name;
  void** slot;
};

// A typed function pointer's slot, for LibraryCall (POSIX lets data and function pointers
// convert).
template <typename F>
void** call_slot(F*& pointer) {
  return reinterpret_cast<void**>(&pointer);
}

// Opens `soname` and fills every slot. False with `why` set when the library or one of the
// calls is missing (the slots filled so far stay set, and the library stays open).
bool open_library(const char* soname, std::initializer_list<LibraryCall> calls, std::string& why);

// The same for a module of the program's own: looked for in each folder of the run path of the
// object that holds the code at `address` (an executable or a module of ours), as the loader
// would, then as open_library looks. The explicit look keeps finding it where a wrapper of
// dlopen (a sanitizer's) hides the caller, whose run path the loader would otherwise take.
bool open_own_library(const char* file, const void* address, std::initializer_list<LibraryCall> calls,
                      std::string& why);

}  // namespace tv
