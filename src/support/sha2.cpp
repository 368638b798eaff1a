/*
 * Computes SHA-256 and SHA-384 over bytes held whole in memory. digest and compress are templates
 * over a traits type that supplies the word size, round count, constants and sigma functions, so
 * both hashes share one code path. digest feeds the full blocks to compress, then one or two
 * padded blocks built on the stack, and writes out the first words of the state. The starting
 * state is passed by value, so no call leaves anything behind for the next.
 */
#include "support/sha2.h"

#include <array>
#include <bit>
#include <cstdint>

namespace kelvarin {

namespace {

constexpr std::array<uint32_t, 64> kRound256 = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The high 32 bits of the first 64 entries are the entries of kRound256, which gives a quick check
// of both tables.
constexpr std::array<uint64_t, 80> kRound512 = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// The two functions differ only in word size, round constants and rotation amounts.
struct Sha256Traits {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr const auto& kK = kRound256;
  static Word big_sigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word big_sigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  // The last term is a shift, not a rotation: bits pushed off the low end are lost, unlike in the
  // big sigmas.
  static Word small_sigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word small_sigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

struct Sha512Traits {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr const auto& kK = kRound512;
  static Word big_sigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word big_sigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word small_sigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word small_sigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

template <class T>
typename T::Word load_big_endian(const unsigned char* p) {
  // Built byte by byte, so the host's own byte order does not matter: 61 62 63 80 gives
  // 0x61626380.
  typename T::Word w = 0;
  for (size_t i = 0; i < sizeof w; ++i) w = (w << 8) | p[i];
  return w;
}

// Mixes one block into state, which carries the result from block to block, so blocks must come in
// order. The sums rely on unsigned wrap-around at the word size.
template <class T>
void compress(std::array<typename T::Word, 8>& state, const unsigned char* block) {
  using Word = typename T::Word;
  std::array<Word, T::kRounds> w;
  for (int i = 0; i < 16; ++i) w[i] = load_big_endian<T>(block + i * sizeof(Word));
  // Each later word depends on four earlier ones: w[16] comes from w[14], w[9], w[1] and w[0].
  for (int i = 16; i < T::kRounds; ++i)
    w[i] = T::small_sigma1(w[i - 2]) + w[i - 7] + T::small_sigma0(w[i - 15]) + w[i - 16];
  Word a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < T::kRounds; ++i) {
    // The term in e, f and g picks, bit by bit, f where e is 1 and g where e is 0.
    const Word t1 = h + T::big_sigma1(e) + ((e & f) ^ (~e & g)) + T::kK[i] + w[i];
    // The term in a, b and c is their majority, bit by bit.
    const Word t2 = T::big_sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
    // Moved from h down to a so that each value is read before it is overwritten; t1 and t2 were
    // already taken from the old ones.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adds the worked values to the state the block started from instead of replacing it; without
  // this the rounds could be undone.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Merkle-Damgard over whole blocks, then the padded tail: a 1 bit, zeros, and the bit length in
// the last bytes of the last block (16 bytes for the 64-bit family, whose high half stays zero).
template <class T>
std::string digest(std::string_view bytes, std::array<typename T::Word, 8> state, size_t out_words) {
  constexpr size_t kBlock = 16 * sizeof(typename T::Word);
  constexpr size_t kLengthBytes = 2 * sizeof(typename T::Word);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Rounds down to full blocks: 150 bytes with a 64-byte block give 128 here and leave 22 for the
  // tail.
  const size_t whole = bytes.size() / kBlock * kBlock;
  for (size_t offset = 0; offset < whole; offset += kBlock) compress<T>(state, data + offset);

  unsigned char tail[2 * kBlock] = {};
  const size_t rest = bytes.size() - whole;
  for (size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
  tail[rest] = 0x80;
  // The marker byte and the length must fit behind the rest. For SHA-256, 55 left-over bytes make
  // 55 + 1 + 8 = 64 and fit one block; 56 make 65 and need two.
  const size_t tail_size = rest + 1 + kLengthBytes <= kBlock ? kBlock : 2 * kBlock;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // Lowest byte last: three input bytes are 24 bits, so the final byte is 0x18 and the length
  // bytes before it are zero.
  for (size_t i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t offset = 0; offset < tail_size; offset += kBlock) compress<T>(state, tail + offset);

  std::string out;
  out.reserve(out_words * sizeof(typename T::Word));
  // Writes each word with its highest byte first, whatever the host's order.
  for (size_t i = 0; i < out_words; ++i)
    for (int shift = static_cast<int>(sizeof(typename T::Word)) * 8 - 8; shift >= 0; shift -= 8)
      out += static_cast<char>(state[i] >> shift);
  return out;
}

}  // namespace

std::string sha256(std::string_view bytes) {
  return digest<Sha256Traits>(
      bytes, {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}, 8);
}

// Runs the 64-bit rounds from its own starting values and keeps six of the eight words, 6 * 8 = 48
// bytes.
std::string sha384(std::string_view bytes) {
  return digest<Sha512Traits>(bytes,
                              {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                               0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4},
                              6);
}

}  // namespace kelvarin
