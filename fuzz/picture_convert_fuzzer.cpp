// libFuzzer target for convert_picture: any bytes as a picture file. The texture is guarded
// by canary texels on both sides so a stray write shows even without the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kGuard = 1024;
  static std::vector<uint32_t> texture(tv::kImageTexels + 2 * kGuard);
  std::fill(texture.begin(), texture.end(), 0xC0FFEE00u);
  // A copy of exactly `size` bytes, so the address sanitizer sees any read past the file.
  std::vector<uint8_t> file(data, data + size);
  const bool used = tv::convert_picture(file.data(), file.size(), texture.data() + kGuard);
  for (size_t i = 0; i < kGuard; ++i)
    if (texture[i] != 0xC0FFEE00u || texture[kGuard + tv::kImageTexels + i] != 0xC0FFEE00u) std::abort();
  if (!used)
    for (size_t i = 0; i < tv::kImageTexels; ++i)
      if (texture[kGuard + i] != 0xC0FFEE00u) std::abort();  // an unused picture changes nothing
  return 0;
}
