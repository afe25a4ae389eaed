// The Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 56 bytes) applied to byte
// buffers in ECB, CBC and CFB (64-bit feedback) modes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A Blowfish context: the key schedule and the initial chaining value. It does not change after
// construction, so one context may encipher and decipher on several threads at once.
//
// Bytes map to blocks big-endian: bytes 0-3 are the left word (byte 0 most significant), bytes
// 4-7 the right word. Every buffer call starts its chain from the initial chaining value and no
// call updates it, so each call is independent: a buffer enciphered in two calls in CBC or CFB
// mode differs from the same buffer enciphered in one call.
class BlowFish {
 public:
  // Value-initialise (Block{}) for the all-zero block.
  struct Block {
    std::uint32_t left;
    std::uint32_t right;
  };

  // Mode codes; any other value works as ECB.
  enum Mode : int { ECB = 0, CBC = 1, CFB = 2 };

  static constexpr std::size_t kBlockSize = 8;
  static constexpr std::size_t kMaxKeyLength = 56;

  // Builds the key schedule from the first min(keyLength, 56) key bytes; longer keys are cut at 56
  // bytes. A key length of 0 (or a null key) is reported as an assertion and leaves the context
  // without a key: IsKeyed() is then false and every buffer call refuses to run.
  BlowFish(const std::uint8_t* key, std::size_t keyLength, const Block& initialChain = Block{});

  bool IsKeyed() const { return mKeyed; }
  const Block& InitialChain() const { return mInitialChain; }

  // Enciphers or deciphers `length` bytes in place. The length must be a non-zero multiple of 8:
  // otherwise it is reported as an assertion, only the whole 8-byte blocks are processed and any
  // trailing bytes are left as they are. Returns true when the whole buffer was processed; false
  // after a bad length or on a context without a key (the buffer is then untouched).
  bool Encrypt(std::uint8_t* buffer, std::size_t length, int mode) const;
  bool Decrypt(std::uint8_t* buffer, std::size_t length, int mode) const;

  // The same into a second buffer of at least `length` bytes (which may be the input itself); the
  // input is not changed. Trailing bytes of a bad length are copied to the output unchanged.
  bool Encrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
               int mode) const;
  bool Decrypt(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
               int mode) const;

  // One block, transformed in place.
  void EncipherBlock(Block& block) const;
  void DecipherBlock(Block& block) const;

  static Block BlockFromBytes(const std::uint8_t* bytes) {
    return Block{LoadBigEndian(bytes), LoadBigEndian(bytes + 4)};
  }
  static void BytesFromBlock(const Block& block, std::uint8_t* bytes) {
    StoreBigEndian(block.left, bytes);
    StoreBigEndian(block.right, bytes + 4);
  }
  static void XorBlock(Block& target, const Block& other) {
    target.left ^= other.left;
    target.right ^= other.right;
  }
  static void CopyBlock(Block& target, const Block& source) { target = source; }

  // Runs the cipher self-test (each failed step reported as an assertion); true when all passed.
  static bool SelfTest();
  // Whether the self-test ran when the library was loaded, and whether it passed.
  static bool LoadTimeSelfTestRan();
  static bool LoadTimeSelfTestPassed();

 private:
  // Independent blocks that the parallel modes (ECB, CBC and CFB deciphering) transform side by
  // side: one block's rounds form a chain of dependent table loads, several chains keep the
  // processor busy.
  static constexpr std::size_t kLanes = 8;

  bool Run(const std::uint8_t* input, std::uint8_t* output, std::size_t length, int mode,
           bool encipher) const;
  // Runs the rounds over kLanes blocks at once; kEncipher picks the direction. Inlined into its
  // caller, so the blocks stay in registers between the mode's steps and the rounds (a round
  // trip through memory would stall on store forwarding).
  template <bool kEncipher>
  [[gnu::always_inline]] inline void TransformLanes(std::uint32_t (&left)[kLanes],
                                                    std::uint32_t (&right)[kLanes]) const;
  // Processes the whole groups of kLanes blocks at the start of a buffer in one of the parallel
  // modes, carrying the CBC chain or CFB register on; returns the bytes done. One function per
  // mode and direction, so each gets the registers to itself.
  template <int kMode, bool kEncipher>
  std::size_t RunGroups(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                        Block& chain) const;

  std::uint32_t F(std::uint32_t x) const {
    return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) +
           mS[3][x & 0xFF];
  }
  static std::uint32_t LoadBigEndian(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return ToBigEndian(word);
  }
  static void StoreBigEndian(std::uint32_t word, std::uint8_t* bytes) {
    word = ToBigEndian(word);
    std::memcpy(bytes, &word, sizeof(word));
  }
  // Swaps a word between host and big-endian byte order (its own inverse).
  static std::uint32_t ToBigEndian(std::uint32_t word) {
    if constexpr (std::endian::native == std::endian::big) return word;
    return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
  }

  Block mInitialChain;
  // Equal to the initial chaining value; every buffer call starts from it.
  Block mChain;
  std::uint32_t mP[18];
  std::uint32_t mS[4][256];
  bool mKeyed = false;
};

inline void BlowFish::EncipherBlock(Block& block) const {
  std::uint32_t left = block.left;
  std::uint32_t right = block.right;
  for (int i = 0; i < 16; i += 2) {
    left ^= mP[i];
    right ^= F(left) ^ mP[i + 1];
    left ^= F(right);
  }
  block.left = right ^ mP[17];
  block.right = left ^ mP[16];
}

inline void BlowFish::DecipherBlock(Block& block) const {
  std::uint32_t left = block.left;
  std::uint32_t right = block.right;
  for (int i = 17; i > 1; i -= 2) {
    left ^= mP[i];
    right ^= F(left) ^ mP[i - 1];
    left ^= F(right);
  }
  block.left = right ^ mP[0];
  block.right = left ^ mP[1];
}
