// The job file's list of masks: each mask's code, a second text and a number by identifier.
// Written with WriteBackgrounds: the three lists share one stored form.
// Also the content keys and bitmap records of pictures, which masks and graphics share.
#pragma once

#include "com/comptr.h"
#include "document/backgroundsformlist.h"
#include "imaging/yvoimage.h"

class CGraphic;

class CMasks : public CBackgroundsFormList<CMasks> {
 public:
  static const BackgroundsFormSites sites;
};

// Empties the list first; every entry read sets the modified flag.
inline Archive& ReadMasks(Archive& ar, CMasks& list) { return CMasks::Read(ar, list); }

// The source itself when nothing has to change and no copy is asked for, else a copy reduced to
// the budget at 3 bytes a pixel (0: no limit); null when anything fails.
CComPtr<yvoImage::IRaster> CreateBitmapV(yvoImage::IRaster* source, DWORD budget, bool alwaysCopy);

// The same pixels always give the same key: the digest of the picture's rows as the engine hands
// them out, or of its stream form when the engine cannot walk them; empty when both fail.
CStringA ComputeBitmapKey(yvoImage::IRaster* picture);
class CMD5;
// Adds the bitmap's pixel rows to the digest; false when there is no bitmap, or when the engine
// fails and the rows handed over were broken.
bool HashBitmapRows(yvoImage::IRaster* bitmap, CMD5& md5);
// A graphic's stored record: schema word (2.0 with a mask bitmap, else 1.0), kind, mask colour,
// the mask bitmap, then the bitmap record (see WriteBitmapRecord) or the vector's stored form
// behind its schema word and byte length. Engine and stream failures throw.
void WriteGraphicRecord(IStream* stream, const CGraphic& graphic, bool leaveOutFull, DWORD draftSize);
// The digest of the graphic's record (kind, mask value and, for a raster, its bitmap record with
// the draft copy reduced to draftSize) as 22-character key text.
CStringA ComputeGraphicKey(const CGraphic& graphic, DWORD draftSize);
// Schema word, then a reduced copy and the picture itself in the engine's stream form, each
// behind its byte length; the full picture's length is 0 when leaveOutFull is set, and a record
// without a picture is the schema word and two zero lengths. Engine and stream failures throw.
void WriteBitmapRecord(IStream* stream, bool leaveOutFull, yvoImage::IRaster* picture, DWORD draftSize);
// The reduced picture of a bitmap record, or the full one; null when the record's major version
// is not 1 or the engine offers no raster. Short lengths and engine failures throw.
CComPtr<yvoImage::IRaster> ReadBitmapRecord(IStream* stream, bool full);
