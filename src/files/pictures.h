// Picture files for the texture image: reading the chosen file whole (open_picture_file),
// turning its bytes into texels (convert_picture: raw 512 x 512 x 3 bytes, BMP of 1, 4, 8,
// 16, 24 or 32 bits with the Windows, V4/V5 or OS/2 header, uncompressed, RLE or bit
// fields, PNG and JPEG), and the X key's load that does both.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/images.h"
#include "files/file_parts.h"

namespace tv {

constexpr size_t kRawPictureBytes = 512 * 512 * 3;
constexpr size_t kPictureSlack = 4000;  // zero bytes kept after the file's bytes
constexpr const char* kPictureReadError = "Not an RAW 512X512 file or read error.";

// Overwrites texels of `texture` (512 x 512) with the picture in data[0, size), its kind
// told by its first bytes: "BM" a BMP, the PNG signature a PNG, FF D8 FF a JPEG, anything
// else a raw picture. Returns false, with the texture untouched, when the picture is not
// usable: a raw file shorter than 786,432 bytes; a BMP of another depth, with a compression
// it cannot decode (JPEG or PNG inside, RLE of another depth, unknown codes), less data than
// the size test asks for, or pixel rows (or an RLE stream) not all inside the file; a
// damaged or truncated PNG or JPEG. Reads nothing outside data[0, size) and writes nothing
// outside the texture.
// Placement: 4 and 8 bits put file row k (bottom row first) at texture row k from column 0;
// 24 and 32 bits put file pixel c of file row k at row 511 - k, column 511 - c; pictures
// larger than 512 x 512 are cropped and texels a smaller one does not cover keep their
// values. A short palette (the used-colours field below 2^bits) has that many entries and
// its pixels start at the file header's offset when that lies inside the file and after
// the palette. 1- and 16-bit BMPs, PNG and JPEG are placed upright (the picture's top row at
// texture row 0) and resampled to fill all 512 x 512 texels.
bool convert_picture(const uint8_t* data, size_t size, uint32_t* texture);
inline bool convert_picture(const uint8_t* data, size_t size, Images& images) {
  return convert_picture(data, size, images.texture.data());
}

// Shows the picture dialog (images.picture.path) and reads the chosen file whole
// into images.picture (size + 4,000 bytes). Cancelled: false, the previous buffer
// kept. Unreadable: the buffer released, size 0, the "Not an RAW 512X512 file or read
// error." box, false. A failed allocation shows "Memory fail." first.
bool open_picture_file(FileParts files);

// The X key: open_picture_file, then convert_picture into the texture image. Nothing else
// is rebuilt (the bump map keeps its content). True when the texture changed.
bool load_picture(FileParts files);
// The same for a picture file given by its path (one dropped on the window).
bool load_picture_from_path(FileParts files, const std::string& path);

}  // namespace tv
