// State of the object builders and editors: the object file image, the saved file names and
// their letter, the next-mesh counts, and the control polygon and jitter table the heart and
// the long pipe share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/types.h"

namespace tv {

// The complete bytes of the last object file read, kept so that "file" can be rebuilt at any
// time. The block comes from alloc_block and is owned here.
struct ObjectFileImage {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  bool isAsc = false;  // the first two bytes are not 0x4D 0x4D
  // Only the object buttons build the object again from the bytes; a run that draws no frame
  // has no button to press, so there the bytes go as soon as the mesh is read from them.
  bool keepAfterRead = true;

  ObjectFileImage() = default;
  ObjectFileImage(const ObjectFileImage&) = delete;
  ObjectFileImage& operator=(const ObjectFileImage&) = delete;
  ~ObjectFileImage() { release_block(bytes); }

  // Releases the previous image and takes ownership of `block` (size bytes).
  void install(uint8_t* block, size_t blockSize) {
    release_block(bytes);
    bytes = block;
    size = blockSize;
    isAsc = !(size >= 2 && bytes[0] == 0x4D && bytes[1] == 0x4D);
  }
  // After a mesh was read from the bytes: lets them go where nothing reads them again.
  void read_done() {
    if (keepAfterRead) return;
    release_block(bytes);
    bytes = nullptr;
    size = 0;
  }
};

constexpr uint32_t kControlPolygonPoints = 520;
constexpr uint32_t kJitterEntries = 63750;
// 3s + 4 screen control points for the largest segment count, s = 16.
constexpr uint32_t kPipeScreenPoints = 3 * 16 + 4;

struct EditorState {
  ObjectFileImage objectFileImage;
  // The path buffer every use of the object file dialog shares.
  std::string objectFilePath;
  std::string objectFileError;  // why the last read of objectFilePath failed, when it did
  uint32_t objectFacesDropped = 0;  // faces that read left out (no area, or not a number)

  // "save obj.": the letter the next save puts into the names, and the three names as the
  // last save left them (the seventh character is the letter; a space before the first save).
  char saveLetter = 'A';
  std::string savedAscName = "object .asc";
  std::string saved3dsName = "object .3ds";
  std::string savedChunkName = "chunks .bin";
  // Folder the saved files go to; empty for the current folder.
  std::string saveFolder;
  // Bit (letter - 'A') for each letter whose files were there before the run: never saved over.
  uint32_t lettersTakenAtStart = 0;

  // Vertices and faces at the end of the arrays that the last merge appended ("NextM edit").
  uint32_t nextMeshVertexCount = 0;
  uint32_t nextMeshFaceCount = 0;

  // Shared by the heart and the long pipe: written from P1 on, read from P0 on. One spare
  // point of slack for four-wide reads past the last point.
  std::array<Vec3, kControlPolygonPoints + 1> controlPolygon{};
  // Refilled with random_in_range(1, 600) values for each jittered ring; untouched (and no
  // memory) in runs that build neither.
  ZeroedArray<int16_t> jitterTable{kJitterEntries};

  // The long pipe's editor: the control points in view pixels as the last editor frame placed
  // them (3s + 4 entries at most, one spare for four-wide reads).
  std::array<Vec3, kPipeScreenPoints + 1> pipeScreenPoints{};
};

}  // namespace tv
