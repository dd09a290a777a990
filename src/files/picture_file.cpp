// open_picture_file and the X key's load: the picture dialog, the whole-file read into a
// block of size + 4,000 bytes, and the read-error box.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/program.h"
#include "files/pictures.h"
#include "platform/platform.h"

namespace tv {

namespace {

// Reads the whole regular file at `path` into a fresh block with kPictureSlack zero bytes
// after it. False on any failure, with nothing left allocated; an allocation failure shows
// "Memory fail." first.
bool read_whole_file(const std::string& path, Reporter& reporter, uint8_t*& data, size_t& size) {
  data = nullptr;
  size = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
  size_t bytes = ok ? size_t(st.st_size) : 0;
  uint8_t* block = nullptr;
  if (ok) {
    block = alloc_array<uint8_t>(bytes + kPictureSlack);
    if (!block) {
      report_memory_fail(reporter);
      ok = false;
    }
  }
  for (size_t done = 0; ok && done < bytes;) {
    const ssize_t n = ::read(fd, block + done, bytes - done);
    if (n <= 0) {
      ok = false;  // a read error, or the file shrank while it was read
      break;
    }
    done += size_t(n);
  }
  ::close(fd);
  if (!ok) {
    release_block(block);
    return false;
  }
  data = block;
  size = bytes;
  return true;
}

}  // namespace

bool open_picture_file(Program& program) {
  PictureFile& picture = program.images.picture;
  if (!program.platform || !program.platform->open_file_dialog(DialogKind::Picture, picture.path)) return false;
  picture.release();
  if (!read_whole_file(picture.path, *program.mesh.reporter, picture.data, picture.size)) {
    picture.release();
    program.platform->message_box(kPictureReadError);
    return false;
  }
  return true;
}

bool load_picture(Program& program) {
  if (!open_picture_file(program)) return false;
  return convert_picture(program.images.picture.data, program.images.picture.size, program.images);
}

}  // namespace tv
