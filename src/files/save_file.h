// Whole-file reading and writing of the object files: one block in, one block out. Saved
// files are written under a fresh temporary name in the same folder and renamed into place,
// so a failed write leaves the previous file of that name as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/memory.h"
#include "core/progress.h"

namespace tv {

// A move-only zero-filled block from alloc_block and the number of bytes used in it.
struct ByteBlock {
  uint8_t* data = nullptr;
  size_t size = 0;

  ByteBlock() = default;
  ByteBlock(uint8_t* d, size_t s) : data(d), size(s) {}
  ByteBlock(ByteBlock&& o) noexcept : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)) {}
  ByteBlock& operator=(ByteBlock&& o) noexcept {
    if (this != &o) {
      release_block(data);
      data = std::exchange(o.data, nullptr);
      size = std::exchange(o.size, 0);
    }
    return *this;
  }
  ~ByteBlock() { release_block(data); }
  // Gives up ownership of the block.
  uint8_t* release() {
    size = 0;
    return std::exchange(data, nullptr);
  }
  explicit operator bool() const { return data != nullptr; }
};

enum class ReadResult { Ok, NoFile, NoMemory };

// Reads the whole regular file into a fresh block with `slack` zero bytes after its end (at
// least one, so an empty file still gets a block of its own). NoMemory when the block cannot
// be had (the caller shows "Memory fail."), NoFile when the file cannot be opened, sized or
// read, or is no regular file (a folder, a device or a named pipe, which is never opened for
// reading, so it cannot block); `why`, when given, then says which.
ReadResult read_whole_file(const std::string& path, ByteBlock& out, size_t slack = 1, std::string* why = nullptr);

// Writes size bytes to `path` through a temporary file made new in the same folder (never
// through a link found at its name), checking every write and syncing it before the rename.
// A link at `path` is written through to its target; an existing file keeps its mode. False
// (the old file untouched, no temporary left) when any step fails; `why`, when given, then
// holds the reason ("No space left on device", ...). Scratch that an earlier, killed save of
// this program left in the folder goes first. `progress`, when given, is asked between parts
// of a large write whether to go on; a stop there fails the write as any failure does, with
// `why` "cancelled".
bool write_file_replacing(const std::string& path, const void* data, size_t size, std::string* why = nullptr,
                          Progress* progress = nullptr);

// `folder`/`name`, or `name` alone when folder is empty.
std::string path_in_folder(const std::string& folder, const std::string& name);

}  // namespace tv
