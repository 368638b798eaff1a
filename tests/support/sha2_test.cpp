// The in-tree SHA-256 and SHA-384: the published test vectors, OpenSSL's answer on every length
// around the block and padding edges, and the embedded migrations' checksums, which databases
// made by earlier builds store and compare byte for byte.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "db/migrations.h"
#include "support/sha2.h"

namespace kelvarin {
namespace {

// Reading each byte as unsigned keeps it in 0 to 255, and the width of two keeps leading zeros:
// byte 0x0a becomes "0a", so a 32-byte digest always gives 64 digits.
std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string openssl_digest(std::string_view bytes, const EVP_MD* md) {
  // Sized for the longest digest OpenSSL has; len then tells how much was filled, 32 bytes for
  // SHA-256 and 48 for SHA-384.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

TEST(Sha2, PublishedVectors) {
  // At 56 bytes, the 0x80 marker and the 8-byte length no longer fit in a 64-byte block, so
  // SHA-256 must pad into a second one.
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // These 112 bytes do the same to SHA-384: 112 + 1 + 16 is 129, one more than its 128-byte block.
  const std::string long_message =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
      "rstu";
  struct Case {
    std::string input;
    const char* sha256;
    const char* sha384;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {two_blocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
      {long_message, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha256(c.input)), c.sha256) << c.input.size() << " bytes";
    EXPECT_EQ(hex(sha384(c.input)), c.sha384) << c.input.size() << " bytes";
  }
}

TEST(Sha2, AgreesWithOpenSslOnEveryLengthUpToThreeLongBlocks) {
  // A fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 random(7);
  std::string bytes;
  // Lengths run from 0 to 385, past the padding edges at 55/56 and 111/112 and the block edges at
  // 64 and 128. The digests are compared before a byte is added, so size is the length of bytes.
  for (size_t size = 0; size <= 3 * 128 + 1; ++size) {
    EXPECT_EQ(sha256(bytes), openssl_digest(bytes, EVP_sha256())) << size << " bytes";
    EXPECT_EQ(sha384(bytes), openssl_digest(bytes, EVP_sha384())) << size << " bytes";
    bytes += static_cast<char>(random());
  }
}

TEST(Sha2, MigrationChecksumsAreThoseEarlierBuildsStored) {
  const auto& all = db::embedded_migrations();
  // Without this an empty list would let the loop below pass with nothing compared.
  ASSERT_GT(all.size(), 40u);
  for (const auto& m : all) EXPECT_EQ(m.checksum, openssl_digest(m.sql, EVP_sha384())) << m.version;

  // Binary mode keeps the file's bytes untranslated, since one changed line ending would change
  // the digest.
  std::ifstream in(std::string(KELVARIN_SOURCE_DIR) + "/migrations/202603271000_artifacts.sql", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(db::sha384(file.str()), openssl_digest(file.str(), EVP_sha384()));
}

}  // namespace
}  // namespace kelvarin
