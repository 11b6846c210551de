// RFC 1321 message digest.
#pragma once

#include <cstddef>
#include <cstdint>

class CMD5 {
 public:
  CMD5();
  void Update(const void* data, size_t length);
  // Writes the 16-byte digest; the object then holds a finished message and is not reset.
  void Final(uint8_t digest[16]);

 private:
  void Transform(const uint8_t block[64]);

  uint8_t buffer_[64];
  uint32_t bits_[2];  // message length in bits: low, high
  uint32_t state_[4];
};

void MD5Digest(uint8_t digest[16], const void* data, size_t length);
