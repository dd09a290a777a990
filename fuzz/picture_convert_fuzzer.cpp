// libFuzzer target for convert_picture: any bytes as a picture file. The texture is guarded
// by canary texels on both sides so a stray write shows even without the sanitizers, and a
// picture reported unused must leave every texel as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/pictures.h"

namespace {
constexpr size_t kGuard = 1024;
constexpr uint32_t kCanary = 0xC0FFEE00u;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint32_t> clean(tv::kImageTexels + 2 * kGuard, kCanary);
  static std::vector<uint32_t> texture = clean;
  static bool dirty = false;
  if (dirty) std::memcpy(texture.data(), clean.data(), clean.size() * sizeof(uint32_t));
  // A copy of exactly `size` bytes, so the address sanitizer sees any read past the file.
  std::vector<uint8_t> file(data, data + size);
  const bool used = tv::convert_picture(file.data(), file.size(), texture.data() + kGuard);
  dirty = used;
  const size_t guardBytes = kGuard * sizeof(uint32_t);
  if (std::memcmp(texture.data(), clean.data(), guardBytes) != 0 ||
      std::memcmp(texture.data() + kGuard + tv::kImageTexels, clean.data(), guardBytes) != 0)
    std::abort();  // a write outside the texture
  if (!used && std::memcmp(texture.data(), clean.data(), clean.size() * sizeof(uint32_t)) != 0)
    std::abort();  // an unused picture changed the texture
  return 0;
}
