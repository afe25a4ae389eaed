// The Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 56 bytes) applied to byte
// buffers in ECB, CBC and CFB (64-bit feedback) modes.
#pragma once

#include <cstddef>
#include <cstdint>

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

  static Block BlockFromBytes(const std::uint8_t* bytes);
  static void BytesFromBlock(const Block& block, std::uint8_t* bytes);
  static void XorBlock(Block& target, const Block& other);
  static void CopyBlock(Block& target, const Block& source);

  // Runs the cipher self-test (each failed step reported as an assertion); true when all passed.
  static bool SelfTest();
  // Whether the self-test ran when the library was loaded, and whether it passed.
  static bool LoadTimeSelfTestRan();
  static bool LoadTimeSelfTestPassed();

 private:
  bool Run(const std::uint8_t* input, std::uint8_t* output, std::size_t length, int mode,
           bool encipher) const;
  std::uint32_t F(std::uint32_t x) const;

  Block mInitialChain;
  // Equal to the initial chaining value; every buffer call starts from it.
  Block mChain;
  std::uint32_t mP[18];
  std::uint32_t mS[4][256];
  bool mKeyed = false;
};
