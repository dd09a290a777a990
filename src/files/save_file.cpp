// Whole-file reads and replacing writes for the object files.
#include "files/save_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tv {

ReadResult read_whole_file(const std::string& path, ByteBlock& out, size_t slack) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::NoFile;
  struct stat st {};
  // The size comes from the open handle, so it belongs to the file being read; directories and
  // pipes are turned away because their st_size is no byte count.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    std::fclose(f);
    return ReadResult::NoFile;
  }
  const size_t size = size_t(st.st_size);
  auto* block = alloc_array<uint8_t>(size + (slack ? slack : 1));
  if (!block) {
    std::fclose(f);
    return ReadResult::NoMemory;
  }
  const size_t got = size ? std::fread(block, 1, size, f) : 0;
  std::fclose(f);
  // A file that shrank after fstat gives a short read and fails here, with `out` still untouched.
  if (got != size) {
    release_block(block);
    return ReadResult::NoFile;
  }
  out = ByteBlock(block, size);
  return ReadResult::Ok;
}

bool write_file_replacing(const std::string& path, const void* data, size_t size) {
  const std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  // `ok` stands on the right so that each call runs even after a failure; otherwise fclose could
  // be skipped and the handle leaked.
  ok = (std::fflush(f) == 0) && ok;
  // fsync needs the flushed stdio buffer, and must precede the rename so the new name doesn't
  // reach disk before its data.
  ok = (fsync(fileno(f)) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace tv
