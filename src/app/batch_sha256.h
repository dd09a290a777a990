// SHA-256 of a byte block, as lowercase hex: the key pipelines use to name an input file
// whatever its path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tv {

std::string sha256_hex(const uint8_t* data, size_t size);

}  // namespace tv
