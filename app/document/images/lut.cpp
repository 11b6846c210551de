/*
 * Keeps lists of look-up tables that can be saved to and loaded from the profile, and applies an
 * image's orientation, table and sharpening to an engine image. Constructors and the destructor
 * keep a process-wide set of living lists under a mutex, which lets one call empty them all.
 * Orientation goes through the engine's image tools when the image offers them, and otherwise
 * through row mirrors and quarter turns of its raster.
 */
#include "document/images/lut.h"

#include <mutex>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "document/imageorientation.h"
#include "document/images/bmpprocflip.h"
#include "registry/profile.h"

namespace {

// Guards the set of lists, not the records inside a list.
std::mutex g_listsMutex;
// Built on first use, so a list with static storage can register itself during start-up and the
// set still outlives it.
std::set<CLutList*>& Lists() {
  static std::set<CLutList*> lists;
  return lists;
}

// Converts quarters to a fraction of a full turn: 3 gives 0.75, and 5 counts as 1. No turn
// succeeds even without a raster.
HRESULT Turn(yvoImage::IRaster* raster, uint32_t quarters) {
  if (quarters % 4 == 0) return S_OK;
  if (!raster) return E_NOINTERFACE;
  return raster->Rotate(float(quarters % 4) * 0.25f);
}

}  // namespace

// ---- lists ------------------------------------------------------------------------------------

CLutList::CLutList() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().insert(this);
}

// The copy is a separate object and has to register its own address. Assignment needs no such
// step, as both lists are registered already.
CLutList::CLutList(const CLutList& other) : m_records(other.m_records) {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().insert(this);
}

CLutList::~CLutList() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().erase(this);
}

CLutRecord CLutList::FindById(const CString& id) const {
  for (const CLutRecord& record : m_records)
    if (record.id.GetStdString() == id.GetStdString()) return record;
  return CLutRecord();
}

Archive& CLutList::Write(Archive& ar, const CLutList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.m_records.size()));
  for (const CLutRecord& record : list.m_records) CLutRecord::Write(ar, record);
  return ar;
}

Archive& CLutList::Read(Archive& ar, CLutList& list) {
  const WORD schema = ar.ReadSchema();
  // Only the high byte is compared, and the list is cleared after this test, so a wrong schema
  // leaves its records in place.
  if (HIBYTE(schema) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  DWORD count = 0;
  ar.ReadDword(count);
  for (DWORD i = 0; i < count; ++i) {
    CLutRecord record;
    const int start = ar.Seek(0, 1);
    try {
      CLutRecord::Read(ar, record);
    } catch (...) {
      // The damaged record is dropped and the next one is read from where this one stopped
      // (a LUT the engine cannot load leaves the records after it intact). A read that got
      // nowhere, or ran out of data, would fail the same way for every record still counted.
      const int stopped = ar.Seek(0, 1);
      if (stopped <= start || stopped >= ar.Seek(0, 2)) break;
      // Asking for the end moved the position there, so it is set back before the next record.
      ar.Seek(stopped, 0);
      continue;
    }
    list.m_records.push_back(record);
  }
  return ar;
}

void CLutList::LoadProfile(const CString& entry) {
  LPBYTE data = nullptr;
  UINT bytes = 0;
  if (!GetProfileBinary(u"LUTs", entry, &data, &bytes) || !data) return;
  try {
    if (bytes > 0) {
      ArchiveMemory ar(data, int(bytes));
      Read(ar, *this);
    }
  } catch (...) {
  }
  // The buffer is this function's to free, whether reading succeeded or threw.
  delete[] data;
}

void CLutList::SaveProfile(const CString& entry) const {
  std::vector<BYTE> bytes;
  try {
    // The whole list goes to memory first, so a failure returns before the profile is touched.
    ArchiveMemory ar(4000);
    Write(ar, *this);
    bytes.assign(ar.GetData(), ar.GetData() + ar.GetSize());
  } catch (...) {
    return;
  }
  WriteProfileBinary(u"LUTs", entry, bytes.data(), UINT(bytes.size()));
}

void CLutList::ReleaseAll() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  // The lists stay registered and can be filled again.
  for (CLutList* list : Lists()) list->Clear();
}

// ---- application ------------------------------------------------------------------------------

bool MirrorRows(yvoImage::IRaster* raster) {
  if (!raster) return false;
  yvoImage::IBitmapProcess* mirror = CBmpProcFlip::Create();
  const HRESULT hr = raster->Process(mirror, 1);
  mirror->Release();
  return SUCCEEDED(hr);
}

// A false result can leave the image partly changed, since the steps before the failing one are
// not undone.
bool ApplyImageOrientation(IUnknown* image, const ImageOrientation& o) {
  CComPtr<yvoImage::IRaster> raster = LutQuery<yvoImage::IRaster>(image);
  CComPtr<yvoImage::IImageTools> tools = LutQuery<yvoImage::IImageTools>(image);
  if (tools) {
    if (o.flipVertical && FAILED(tools->Flip(VARIANT_TRUE, VARIANT_FALSE))) return false;
    if (o.flipHorizontal && FAILED(tools->Flip(VARIANT_FALSE, VARIANT_TRUE))) return false;
    if (FAILED(Turn(raster, o.orientation))) return false;
  } else {
    bool verticalDone = false;
    // A left-right mirror made before a quarter or three-quarter turn comes out as a top-bottom
    // flip after it, so one mirror is enough here.
    if (o.flipVertical && (o.orientation == 1 || o.orientation == 3)) {
      if (!MirrorRows(raster)) return false;
      verticalDone = true;
    }
    if (FAILED(Turn(raster, o.orientation))) return false;
    if (o.flipHorizontal && !MirrorRows(raster)) return false;
    if (o.flipVertical && !verticalDone) {
      // With no turn or a half turn, the flip is made from a quarter turn, a mirror and three more
      // quarters. The turns add up to a full one, and only the flip remains.
      if (FAILED(Turn(raster, 1)) || !MirrorRows(raster) || FAILED(Turn(raster, 3))) return false;
    }
  }
  if (o.lut.object) o.lut.ApplyTo(image);
  // Without image tools sharpening is skipped and the result is still true; a failed sharpen
  // throws instead of returning false.
  if (o.sharpen.On && tools) {
    const HRESULT hr = tools->Sharpen(LONG(o.sharpen.Kernel), LONG(o.sharpen.Strength));
    if (FAILED(hr)) _com_issue_errorex(hr, tools, uuidof<yvoImage::IImageTools>());
  }
  return true;
}
