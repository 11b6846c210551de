#include "controls/textimageclip.h"

#include <cstring>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <typename Record>
void PutRecord(std::vector<uint8_t>& out, const Record& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  out.insert(out.end(), bytes, bytes + sizeof(Record));
}

// Reads count records of an offset and a format; false for anything a writer of this format
// would not have written.
template <typename Record>
bool ReadRecords(const uint8_t* data, size_t size, size_t& at, uint32_t textLength,
                 std::vector<std::pair<uint32_t, Record>>& records) {
  if (size - at < 4) return false;
  const uint32_t count = GetU32(data + at);
  at += 4;
  constexpr size_t kEach = 4 + sizeof(Record);
  if (count > (size - at) / kEach) return false;
  records.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = GetU32(data + at);
    Record record;
    std::memcpy(&record, data + at + 4, sizeof(Record));
    at += kEach;
    if (record.size != sizeof(Record)) return false;
    if (offset > textLength) return false;
    if (!records.empty() && offset <= records.back().first) return false;
    records.emplace_back(offset, record);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeTextImageClip(const TextImageClip& clip) {
  std::vector<uint8_t> out;
  out.reserve(2 * clip.text.size() + 10 + 100 * clip.runs.size() + 20 * clip.paragraphs.size());
  for (char16_t unit : clip.text) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  PutU32(out, uint32_t(clip.runs.size()));
  for (const auto& [offset, format] : clip.runs) {
    PutU32(out, offset);
    PutRecord(out, format);
  }
  PutU32(out, uint32_t(clip.paragraphs.size()));
  for (const auto& [offset, format] : clip.paragraphs) {
    PutU32(out, offset);
    PutRecord(out, format);
  }
  return out;
}

bool DecodeTextImageClip(const uint8_t* data, size_t size, TextImageClip& clip) {
  clip = TextImageClip();
  if (!data) return false;
  // The text ends at its first 0 unit, which must lie inside the block.
  size_t units = 0;
  bool terminated = false;
  for (; 2 * units + 1 < size; ++units) {
    if (data[2 * units] == 0 && data[2 * units + 1] == 0) {
      terminated = true;
      break;
    }
  }
  if (!terminated) return false;
  clip.text.resize(units);
  for (size_t i = 0; i < units; ++i) clip.text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  size_t at = 2 * (units + 1);
  const uint32_t length = uint32_t(units);
  if (!ReadRecords(data, size, at, length, clip.runs) ||
      !ReadRecords(data, size, at, length, clip.paragraphs)) {
    clip.runs.clear();
    clip.paragraphs.clear();
  }
  return true;
}
