// Byte order of the raster: least significant byte first on every host.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qrs {

inline void StoreLE32(char* dst, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if constexpr (std::endian::native == std::endian::big)
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
  std::memcpy(dst, &u, sizeof u);
}

}  // namespace qrs
