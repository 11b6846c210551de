/*
 * Fills the stored block of an image record from plain values by serialising two small archives in
 * memory and copying their bytes. The record's flag and its block are set together, because the
 * flag decides whether the record's stream carries the block.
 */
#include "document/images/imagestoredsettingssql.h"

#include "core/archive.h"
#include "core/objectid.h"
#include "document/imageslist.h"

void WriteImageStoredSettings(CImageRecord& record, int32_t orientation, bool flipVertical,
                              bool flipHorizontal, bool sharpenOn, int16_t kernel, int16_t strength) {
  ArchiveMemory lut(4000);
  WriteObjectID(lut, CObjectID());
  lut.WriteString(CString());
  lut.WriteByte(BYTE('*'));
  lut.WriteDword(0);
  ArchiveMemory sharpen(4000);
  sharpen.WriteByte(BYTE('*'));
  sharpen.WriteSchema(0x0100);
  sharpen.WriteByte(sharpenOn ? 1 : 0);
  // The cast keeps the 16 bits as they are, so -1 is written as 0xFFFF.
  sharpen.WriteWord(WORD(kernel));
  sharpen.WriteWord(WORD(strength));
  record.Flags |= CImageRecord::HasStoredBlock;
  CImageStoredBlock& block = record.StoredBlock;
  block.Value = DWORD(orientation);
  block.Byte1 = flipVertical ? 1 : 0;
  block.Byte2 = flipHorizontal ? 1 : 0;
  // Only the bytes written so far are taken, and they are copied, so the block does not depend on
  // the local archive.
  block.Lut.assign(lut.GetData(), lut.GetData() + lut.GetPosition());
  block.Sharpening.assign(sharpen.GetData(), sharpen.GetData() + sharpen.GetPosition());
}
