// open_picture_file and the X key's load: the picture dialog, the whole-file read into a
// block of size + 4,000 bytes, and the read-error box.
#include <cstdio>

#include "core/program.h"
#include "files/pictures.h"
#include "files/save_file.h"
#include "platform/platform.h"

namespace tv {

namespace {

// Reads the file at picture.path whole into the picture block; the read-error box on failure,
// with the reason in the strip and on standard error.
bool read_picture_file(Program& program) {
  PictureFile& picture = program.images.picture;
  picture.release();
  ByteBlock block;
  std::string why;
  const ReadResult read = read_whole_file(picture.path, block, kPictureSlack, &why);
  if (read != ReadResult::Ok) {
    if (read == ReadResult::NoMemory) report_memory_fail(*program.mesh.reporter);
    post_note(program.notes, "cannot read " + file_name_of(picture.path) + ": " + why, kLongNoteMs);
    std::fprintf(stderr, "torvane: cannot read %s: %s\n", picture.path.c_str(), why.c_str());
    program.platform->message_box(kPictureReadError);
    return false;
  }
  picture.size = block.size;
  picture.data = block.release();
  return true;
}

}  // namespace

bool open_picture_file(Program& program) {
  if (!program.platform || !program.platform->open_file_dialog(DialogKind::Picture, program.images.picture.path))
    return false;
  return read_picture_file(program);
}

bool load_picture_from_path(Program& program, const std::string& path) {
  if (!program.platform) return false;
  program.images.picture.path = path;
  if (!read_picture_file(program)) return false;
  return convert_picture(program.images.picture.data, program.images.picture.size, program.images);
}

bool load_picture(Program& program) {
  if (!open_picture_file(program)) return false;
  return convert_picture(program.images.picture.data, program.images.picture.size, program.images);
}

}  // namespace tv
