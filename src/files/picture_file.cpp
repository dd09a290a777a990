// open_picture_file and the X key's load: the picture dialog, the whole-file read into a
// block of size + 4,000 bytes, and the read-error box.
#include <cstdio>

#include "files/pictures.h"
#include "files/save_file.h"
#include "platform/platform.h"

namespace tv {

namespace {

// Reads the file at picture.path whole into the picture block; the read-error box on failure,
// with the reason in the strip and on standard error.
bool read_picture_file(FileParts files) {
  PictureFile& picture = files.images.picture;
  picture.release();
  ByteBlock block;
  std::string why;
  const ReadResult read = read_whole_file(picture.path, block, kPictureSlack, &why);
  if (read != ReadResult::Ok) {
    if (read == ReadResult::NoMemory) report_memory_fail(*files.mesh.reporter);
    post_note(files.notes, "cannot read " + file_name_of(picture.path) + ": " + why, kLongNoteMs);
    std::fprintf(stderr, "torvane: cannot read %s: %s\n", picture.path.c_str(), why.c_str());
    files.platform->message_box(kPictureReadError);
    return false;
  }
  picture.size = block.size;
  picture.data = block.release();
  return true;
}

}  // namespace

bool open_picture_file(FileParts files) {
  if (!files.platform || !files.platform->open_file_dialog(DialogKind::Picture, files.images.picture.path))
    return false;
  return read_picture_file(files);
}

bool load_picture_from_path(FileParts files, const std::string& path) {
  if (!files.platform) return false;
  files.images.picture.path = path;
  if (!read_picture_file(files)) return false;
  return convert_picture(files.images.picture.data, files.images.picture.size, files.images);
}

bool load_picture(FileParts files) {
  if (!open_picture_file(files)) return false;
  return convert_picture(files.images.picture.data, files.images.picture.size, files.images);
}

}  // namespace tv
