#include "archive/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace remote_backup {
namespace {

std::uint32_t table_crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<z_size_t>(size)));
}

#if defined(__x86_64__)

// Folding with carry-less multiplication, after Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction"
// (Gopal et al., 2009): four 128-bit lanes take in 64 bytes a step, are
// folded into one, then reduced to 32 bits by Barrett's method. The
// constants are the paper's for the bit-reflected gzip polynomial: powers
// of x modulo P that fold across 512 and 128 bits and down to 64, then P
// and the quotient Barrett's reduction multiplies by.
#define CARRY_LESS __attribute__((target("pclmul,sse4.1")))

CARRY_LESS __m128i fold_into(__m128i lane, __m128i next, __m128i constants) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__m128i load(const unsigned char* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

// `size` is at least 64 and a multiple of 16; `crc` is the register itself,
// not zlib's inverted value.
CARRY_LESS std::uint32_t folded_crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  const __m128i by_four_lanes = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i by_one_lane = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i to_64_bits = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low_32_of_each_half = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i lanes[4] = {_mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc))), load(data + 16),
                      load(data + 32), load(data + 48)};
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64)
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = fold_into(lanes[lane], load(data + 16 * lane), by_four_lanes);
  __m128i folded = fold_into(lanes[0], lanes[1], by_one_lane);
  folded = fold_into(folded, lanes[2], by_one_lane);
  folded = fold_into(folded, lanes[3], by_one_lane);
  for (; size >= 16; data += 16, size -= 16) folded = fold_into(folded, load(data), by_one_lane);

  // 128 bits to 64, then to 32, then the remainder by Barrett reduction.
  folded = _mm_xor_si128(_mm_srli_si128(folded, 8), _mm_clmulepi64_si128(folded, by_one_lane, 0x10));
  folded = _mm_xor_si128(_mm_srli_si128(folded, 4),
                         _mm_clmulepi64_si128(_mm_and_si128(folded, low_32_of_each_half), to_64_bits, 0x00));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(folded, low_32_of_each_half), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low_32_of_each_half), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(folded, quotient), 1));
}

bool has_carry_less_multiplication() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t gzip_crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
#if defined(__x86_64__)
  if (size >= 64 && has_carry_less_multiplication()) {
    const std::size_t folded_size = size & ~std::size_t{15};
    crc = ~folded_crc32(~crc, data, folded_size);
    data += folded_size;
    size -= folded_size;
  }
#endif
  return table_crc32(crc, data, size);
}

}  // namespace remote_backup
