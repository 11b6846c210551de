/*
 * Moves an image's load settings between ImageOrientation and the stored block of its record, and
 * sharpening values between memory, a profile section and an archive. Apply serialises the LUT and
 * the sharpening into the block's byte arrays and sets the flag that Get tests before parsing
 * them, so the two must agree on the format.
 */
#include "document/imageorientation.h"

#include "core/archive.h"
#include "document/imageslist.h"
#include "registry/profile.h"

void SharpenValues::Load(const CString& section) {
  On = GetProfileIntW(section, u"On", 0) != 0;
  Kernel = int16_t(GetProfileIntW(section, u"Kernel", 3));
  Strength = int16_t(GetProfileIntW(section, u"Strength", 50));
  // Tested after the narrowing to 16 bits, so the value checked is the value kept: 65541 becomes 5
  // and passes.
  if (Kernel != 3 && Kernel != 5 && Kernel != 7) Kernel = 3;
}

void SharpenValues::Save(const CString& section) const {
  WriteProfileInt(section, u"On", On ? 1 : 0);
  WriteProfileInt(section, u"Kernel", Kernel);
  WriteProfileInt(section, u"Strength", Strength);
}

Archive& ReadSharpenValues(Archive& ar, SharpenValues& values) {
  BYTE marker = 0;
  ar.ReadByte(marker);
  // Reported under the record's own name, which callers' logs have always shown.
  if (marker != '*') throw Archive::BadSchema("sharpenvalues", __LINE__);
  // The high byte alone decides: 0x0105 is read like 0x0100, 0x0200 is refused.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema("sharpenvalues", __LINE__);
  BYTE on = 0;
  ar.ReadByte(on);
  values.On = on != 0;
  ar.ReadWord(values.Kernel);
  ar.ReadWord(values.Strength);
  return ar;
}

Archive& WriteSharpenValues(Archive& ar, const SharpenValues& values) {
  ar.WriteByte(BYTE('*'));
  ar.WriteSchema(0x0100);
  ar.WriteByte(values.On ? 1 : 0);
  ar.WriteWord(WORD(values.Kernel));
  ar.WriteWord(WORD(values.Strength));
  return ar;
}

// Kernel and strength do not count while sharpening is off.
bool ImageOrientation::IsSet() const {
  return orientation != 0 || flipVertical || flipHorizontal || !lut.IsEmpty() || sharpen.On;
}

ImageOrientation ImageOrientation::Get(const CImageRecord& record) {
  ImageOrientation o;
  if (!(record.Flags & CImageRecord::HasStoredBlock)) return o;
  const CImageStoredBlock& block = record.StoredBlock;
  o.orientation = block.Value;
  o.flipVertical = block.Byte1 != 0;
  o.flipHorizontal = block.Byte2 != 0;
  ArchiveMemory lut(block.Lut.data(), int(block.Lut.size()));
  CLutRecord::Read(lut, o.lut);
  ArchiveMemory sharpen(block.Sharpening.data(), int(block.Sharpening.size()));
  ReadSharpenValues(sharpen, o.sharpen);
  return o;
}

void ImageOrientation::Apply(CImageRecord& record, const ImageOrientation& o) {
  // Both parts are serialised before the record is touched, so an exception while writing them
  // leaves the record as it was.
  ArchiveMemory lut(4000);
  CLutRecord::Write(lut, o.lut);
  ArchiveMemory sharpen(4000);
  WriteSharpenValues(sharpen, o.sharpen);
  record.Flags |= CImageRecord::HasStoredBlock;
  CImageStoredBlock& block = record.StoredBlock;
  block.Value = o.orientation;
  block.Byte1 = o.flipVertical ? 1 : 0;
  block.Byte2 = o.flipHorizontal ? 1 : 0;
  // Only what was written: a longer record stored before leaves nothing behind.
  block.Lut.assign(lut.GetData(), lut.GetData() + lut.GetPosition());
  block.Sharpening.assign(sharpen.GetData(), sharpen.GetData() + sharpen.GetPosition());
}
