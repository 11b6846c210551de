// The "vm_wyr_TextImage" clipboard block of the text and image control: the selected text with
// its character-format runs and paragraph formats.
//   text        2 x (n + 1) bytes: n UTF-16 units and a terminating 0
//   run count   4 bytes, unaligned, then 100 bytes per run: 32-bit offset, 96-byte format
//   para count  4 bytes, then 20 bytes per record: 32-bit offset, 16-byte format
// All little-endian; the block is 2n + 10 + 100r + 20p bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/textitem.h"

struct TextImageClip {
  std::u16string text;
  // Offsets within the text, ascending.
  std::vector<std::pair<uint32_t, yvoImage::TextCharFormat>> runs;
  std::vector<std::pair<uint32_t, yvoImage::TextParaFormat>> paragraphs;
};

std::vector<uint8_t> EncodeTextImageClip(const TextImageClip& clip);

// Any program can put a block of this name on the clipboard, so nothing in it is trusted: every
// count and offset is checked against the block's size and the text's length, and the records
// must carry their own sizes. A block that fails gives its plain text alone (true with no runs
// or paragraphs) when its text is terminated inside the block, and false when not even that.
bool DecodeTextImageClip(const uint8_t* data, size_t size, TextImageClip& clip);
