// open_startup_object, merge_or_replace_object and the "save obj." sequence.
#include "files/object_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fit.h"
#include "files/asc.h"
#include "files/chunk_file.h"
#include "files/mesh_formats.h"
#include "files/save_file.h"
#include "files/save_letters.h"
#include "platform/platform.h"

namespace tv {

namespace {
constexpr const char* kUnreadable = "Not an 3d object file or read error.";

}  // namespace

void end_startup_unreadable(FileParts files, const std::string& why) {
  files.platform->message_box(kUnreadable);
  std::fprintf(stderr, "torvane: cannot open %s: %s\n", files.editor.objectFilePath.c_str(), why.c_str());
  files.platform->destroy_window();
  files.platform->exit_process(1);
  std::abort();  // exit_process does not return; the call is virtual, which the compiler cannot see
}

void open_startup_object(FileParts files) {
  Platform& platform = *files.platform;
  if (!platform.open_file_dialog(DialogKind::Object, files.editor.objectFilePath)) {
    // A cancelled choice is the user's; no way to choose at all is a failure.
    const bool failed = platform.dialog_unavailable();
    if (failed) std::fputs("torvane: no object file given (pass FILE on the command line)\n", stderr);
    platform.destroy_window();
    platform.exit_process(failed ? 1 : 0);
  }
  ByteBlock bytes;
  std::string why;
  const ReadResult r = read_whole_file(files.editor.objectFilePath, bytes, 1, &why);
  if (r != ReadResult::Ok) {
    if (r == ReadResult::NoMemory) report_memory_fail(*files.mesh.reporter);
    end_startup_unreadable(files, why);
  }
  const size_t size = bytes.size;
  files.editor.objectFileImage.install(bytes.release(), size);
}

ObjectCounts merge_or_replace_object(FileParts files, MergeMode mode) {
  if (!files.platform->open_file_dialog(DialogKind::Object, files.editor.objectFilePath)) return {};
  const ObjectReadResult r = read_object_file(files, mode);
  if (r.status == ObjectRead::Unreadable) files.platform->message_box(kUnreadable);
  return r.counts;
}

ObjectReadResult read_object_file(FileParts files, MergeMode mode) {
  ByteBlock bytes;
  std::string why;
  auto say_why = [&](const std::string& text) {
    files.editor.objectFileError = text;
    post_note(files.notes, "cannot read " + file_name_of(files.editor.objectFilePath) + ": " + text, kLongNoteMs);
    std::fprintf(stderr, "torvane: cannot read %s: %s\n", files.editor.objectFilePath.c_str(), text.c_str());
  };
  if (read_whole_file(files.editor.objectFilePath, bytes, 1, &why) != ReadResult::Ok) {
    say_why(why);
    return {};
  }
  const size_t size = bytes.size;
  ObjectFileImage& image = files.editor.objectFileImage;
  image.install(bytes.release(), size);

  // One of the mesh library's formats by its name, else a 3DS file, else ASC text: the same
  // choice the start-up object's build makes.
  const MeshFormat format = format_of_path(files.editor.objectFilePath);
  ForeignMesh foreign;
  const bool isForeign = image.isAsc && is_foreign(format);
  if (isForeign) {
    Platform* platform = files.platform;
    foreign = read_foreign_mesh(
        files.editor.objectFilePath, image.bytes, image.size, format, 0,
        [&files, platform] {
          if (platform) platform->keep_alive();
          return files.progress.go_on();
        },
        !image.keepAfterRead);
    if (!foreign.ok) {
      if (files.progress.cancelled()) return {};
      say_why(foreign.error);
      return {ObjectRead::Unreadable, {}};
    }
    image.read_done();
  }
  const AscCounts asc = image.isAsc && !isForeign ? count_asc(image.bytes, image.size) : AscCounts{};
  const ObjectCounts read = isForeign ? ObjectCounts{uint32_t(foreign.vertices.size()), uint32_t(foreign.faces.size()), foreign.meshes}
                            : image.isAsc ? ObjectCounts{asc.vertexCount, asc.faceCount, 1}
                                          : count_3ds(image.bytes, image.size);
  // The object still goes in as read (empty, or nothing added); the user is told why.
  if (read.faceCount == 0) post_note(files.notes, no_face_text(files.editor.objectFilePath), kLongNoteMs);
  MeshStore& s = files.mesh;
  const uint32_t nv = mode == MergeMode::Merge && s.vertices ? s.vertexCount : 0;
  const uint32_t nf = mode == MergeMode::Merge && s.faces ? s.faceCount : 0;
  const uint32_t totalV = nv + read.vertexCount, totalF = nf + read.faceCount;
  // Sized like the store's own arrays (at least 30,000 elements), so that later steps that
  // rely on that floor, such as the tetrahedron written in place, stay inside the blocks.
  const uint32_t capV = capacity_for(totalV), capF = capacity_for(totalF);
  auto* vertices = alloc_array<Vec3>(size_t(capV), kVerticesSlack);
  auto* faces = vertices ? alloc_array<Face>(size_t(capF), kFacesSlack) : nullptr;
  if (!faces) {
    release_block(vertices);
    return {ObjectRead::Ok, {}};
  }
  if (nv) {
    std::memcpy(vertices, s.vertices, size_t(nv) * 12);
    s.units.after_fit(fit_to_unit_cube(vertices, nv, FitMode::Scale));
  }
  if (nf) std::memcpy(faces, s.faces, size_t(nf) * 12);
  ObjectCounts loaded = read;
  if (isForeign) {
    std::copy(foreign.vertices.begin(), foreign.vertices.end(), vertices + nv);
    std::copy(foreign.faces.begin(), foreign.faces.end(), faces + nf);
    report_foreign_load(*s.reporter, foreign);
    // Told in a note of its own, which stands in place of the "opened" one.
    if (foreign.facesDropped)
      post_note(files.notes, dropped_faces_text(file_name_of(files.editor.objectFilePath), foreign.facesDropped),
                kLongNoteMs);
    loaded.cornersJoined = foreign.cornersJoined;
  } else if (image.isAsc) {
    const AscCounts kept = parse_asc(image.bytes, image.size, asc, vertices + nv, faces + nf);
    loaded = {kept.vertexCount, kept.faceCount, read.objectCount};
  } else {
    loaded = load_3ds(image.bytes, image.size, vertices + nv, faces + nf, *s.reporter);
  }
  image.read_done();
  loaded.facesDropped = read.faceCount > loaded.faceCount ? read.faceCount - loaded.faceCount : 0;
  const FitResult fit = fit_to_unit_cube(vertices + nv, loaded.vertexCount, FitMode::Scale);
  if (mode == MergeMode::Replace) {
    // A replaced object has the units of its file; a merged part takes the object's.
    s.units = FileUnits{};
    s.units.known = true;
    s.units.after_fit(fit);
  }
  for (uint32_t i = nf; i < nf + loaded.faceCount; ++i) {
    faces[i].a += nv;
    faces[i].b += nv;
    faces[i].c += nv;
  }

  // The last point where a stop leaves the object as it was.
  if (!files.progress.go_on()) {
    release_block(vertices), release_block(faces);
    return {};
  }
  mesh_release(s, ReleaseMode::All);
  // A reader may keep fewer than it counted (an ASC object cut short): the store holds what it kept.
  install_base_arrays(s, vertices, capV, nv + loaded.vertexCount, faces, capF, nf + loaded.faceCount);
  check_store(s, StoreRules::Base, "after reading an object file");
  mesh_allocation(s, AllocMode::DerivedOnly);
  return {ObjectRead::Ok, loaded};
}

bool save_object_file(const MeshStore& m, const std::string& path, bool ascii, std::string& error, Progress* progress) {
  const MeshFormat format = format_of_path(path);
  if (format == MeshFormat::Unknown) {
    error = "the name's extension is none of .3ds .asc .obj .stl .ply .off .gltf .glb";
    return false;
  }
  const uint32_t nv = m.vertices ? m.vertexCount : 0, nf = m.faces ? m.faceCount : 0;
  // The positions in the file's own units: every fit since the load is undone.
  MeshStore out;
  out.vertexCount = nv;
  out.faceCount = nf;
  if (!mesh_allocation(out, AllocMode::BaseOnly)) {
    error = "not enough memory";
    return false;
  }
  for (uint32_t i = 0; i < nv; ++i) out.vertices[i] = m.units.known ? m.units.to_file(m.vertices[i]) : m.vertices[i];
  if (nf) std::memcpy(out.faces, m.faces, size_t(nf) * sizeof(Face));
  bool ok = false;
  std::string why;
  if (format == MeshFormat::ThreeDs) ok = write_3ds(out, path, &why);
  else if (format == MeshFormat::Asc) ok = write_asc(out, path, &why);
  else return write_foreign_mesh(path, format, ascii, out.vertices, nv, out.faces, nf, error, progress);
  if (!ok) error = "cannot write " + path + ": " + why;
  return ok;
}

char next_save_letter(char letter) {
  const char next = char(letter + 1);
  return next >= 'A' && next < 'Z' ? next : 'A';
}

void put_save_letter(EditorState& e, char letter) {
  e.savedAscName[6] = letter;
  e.saved3dsName[6] = letter;
  e.savedChunkName[6] = letter;
}

bool write_chunk_file(const MeshStore& mesh, const EditorState& editor, std::string* why) {
  return write_chunk_file(mesh, path_in_folder(editor.saveFolder, editor.savedChunkName), why);
}

bool save_object(FileParts files) {
  EditorState& e = files.editor;
  const char letter = free_save_letter(e.saveLetter, e.lettersTakenAtStart);
  if (!letter) {
    post_note(files.notes, "save obj.: objectA..objectY all existed; nothing saved", kLongNoteMs);
    return false;
  }
  put_save_letter(e, letter);
  e.saveLetter = next_save_letter(letter);
  std::string ascWhy, threeWhy, chunkWhy;
  const bool asc = write_asc(files.mesh, path_in_folder(e.saveFolder, e.savedAscName), &ascWhy);
  const bool three = write_3ds(files.mesh, path_in_folder(e.saveFolder, e.saved3dsName), &threeWhy);
  const bool chunks = write_chunk_file(files.mesh, e, &chunkWhy);
  std::string written, failed, why;
  auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  auto file = [&](bool ok, const std::string& name, const std::string& reason) {
    add(ok ? written : failed, name);
    if (!ok && why.empty()) why = reason;
  };
  file(asc, e.savedAscName, ascWhy);
  file(three, e.saved3dsName, threeWhy);
  // The chunk file needs chunk ids; without them it is left out, which is no failure.
  if (chunks || files.mesh.faceChunkIds) file(chunks, e.savedChunkName, chunkWhy);
  if (!failed.empty()) {
    post_note(files.notes, "save obj.: cannot write " + failed + (why.empty() ? "" : ": " + why), kLongNoteMs);
    return false;
  }
  post_note(files.notes, "saved " + written);
  return true;
}

}  // namespace tv
