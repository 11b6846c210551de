// Images: frames of a batch's first order with their pictures in the picture folder, fetched,
// removed and sent one by one; and the work-record search the job functions share.
#include <string>
#include <vector>

#include "linkwell/lwcommon.h"
#include "trelby/variant.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcomm.h"
#include "vexazyk/zykinfo.h"
#include "vexazyk/zykrecords.h"

namespace qel::lw {

namespace {

// Attribute numbers for the engine, except kNotPresent: that is the result code for an attribute a
// record does not have, the one MapAttyError turns into 501.
enum : int {
  kPaperSurface = 39,
  kPrintWidth = 41,
  kImageID = 48,
  kFrameNumber = 98,
  kWorkNumber = 124,
  kWorkType = 216,
  kSequence = 217,
  kQuantityRequested = 247,
  kInputMedia = 286,
  kThumbnailID = 11004,
  kNotPresent = 10027,
};

}  // namespace

// Each condition can be left out: a null pointer for type and number, a value outside the tested
// range for the rest. The ranges differ: 0 drops paper surface and quantity, but a print width of
// 0 is a real condition and only a negative one drops it.
void FindWorkRecords(std::vector<_HVEXA*>& result, const _HVEXA* root, VexaRecordID_t kind,
                     const int* workType, const int* workNumber, int paperSurface, int printWidth,
                     int quantity) {
  result.clear();
  VexaDriver& d = Driver();
  _HSELECTOR* selector = d.CreateSelector();
  if (workType) d.SetSelector(selector, kWorkType, SELOP_Equal, CVariant(*workType));
  if (workNumber) d.SetSelector(selector, kWorkNumber, SELOP_Equal, CVariant(*workNumber));
  if (paperSurface > 0) d.SetSelector(selector, kPaperSurface, SELOP_Equal, CVariant(paperSurface));
  if (printWidth >= 0) d.SetSelector(selector, kPrintWidth, SELOP_Equal, CVariant(printWidth));
  if (quantity > 0) d.SetSelector(selector, kQuantityRequested, SELOP_Equal, CVariant(quantity));
  ZykInfo::GetChildList(d, root, kind, result, selector);
  // The selector is made and deleted here; the records in the result still belong to the engine.
  d.DeleteSelector(selector);
}

}  // namespace qel::lw

using namespace qel;
using namespace qel::lw;

namespace {

// One picture reference taken apart. localPath is filled in even when isContained is false, so
// test isContained before touching the file.
struct ImageReference {
  std::u16string scheme;
  std::u16string localPath;
  bool isPlain = false;
  bool isVrk = false;
  bool isFile = false;
  bool isItp = false;
  // The path part names a file inside the picture folder.
  bool isContained = false;
  bool Known() const { return isPlain || isVrk || isFile || isItp; }
};

// Lowers copies, so "VRK" matches u"vrk" and the arguments stay as they were.
bool SameText(const std::u16string& a, const char16_t* b) {
  std::u16string x(a), y(b);
  return gcToLower(x) == gcToLower(y);
}

// A reference may come from the order server: its name must not lead out of the picture folder.
bool IsPlainName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string::npos;
}

ImageReference ParseImageReference(const std::u16string& reference) {
  ImageReference r;
  const std::size_t colon = reference.find(u':');
  std::u16string path;
  if (colon == std::u16string::npos) {
    path = reference;
    r.isPlain = true;
  } else {
    const std::u16string scheme = reference.substr(0, colon);
    if (SameText(scheme, u"vrk")) {
      r.scheme = u"VRK://";
      r.isVrk = true;
    } else if (SameText(scheme, u"file")) {
      r.scheme = u"file://";
      r.isFile = true;
    } else if (SameText(scheme, u"itp")) {
      r.scheme = u"ITP://";
      r.isItp = true;
    } else if (scheme.empty()) {
      r.scheme = u"://";
      r.isPlain = true;
    } else {
      r.scheme = scheme;
    }
    path = r.scheme.size() < reference.size() ? reference.substr(r.scheme.size()) : std::u16string();
  }
  if (r.isFile) {
    const std::size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string::npos) path = path.substr(slash + 1);
  }
  r.isContained = IsPlainName(path);
  r.localPath = Driver().GetFixedOptions().GetPictPath() + u"\\" + path;
  return r;
}

void DeletePictureFile(const std::u16string& path) {
  // The trash copy has to be taken while the file still exists.
  if (!G().noTrash) CopyToTrash(path);
  // Owner read and write permission is set first, since Windows does not delete a read-only file.
  os_chmod(path.c_str(), 0x0100 | 0x0080);
  os_unlink(path.c_str());
}

// deleteFileCopies matters for file references only; copies of plain, VRK and ITP references go in
// either case. An unknown scheme or a name leading out of the folder deletes nothing.
void DeleteLocalCopy(const ImageReference& r, bool deleteFileCopies) {
  if (!r.isContained) return;
  if (r.isPlain || r.isVrk || r.isItp || (r.isFile && deleteFileCopies)) DeletePictureFile(r.localPath);
}

int GetPicture(const char* name, HIMAGE image, char16_t* path, unsigned int size, int attyId) {
  Log(std::string(name) + ", Imagehandle: " + HandleText(image));
  if (!IsStarted()) return 4;
  return Guarded([&] {
    if (!IsRecord(image, FrameSection)) LW_FAIL(600);
    // A null buffer is treated as one of size 0: the loop below writes nothing, and the length
    // test further down then answers 6.
    if (!path) size = 0;
    // Cleared up front, so a later failure leaves an empty text in the caller's buffer.
    for (unsigned int i = 0; i < size; ++i) path[i] = 0;
    std::u16string reference;
    if (Driver().GetAtty(H(image), attyId, reference) == kNotPresent) LW_FAIL(601);
    std::u16string local;
    if (ZykComm::RequestImage(Driver(), Client(), reference.c_str(), local) != 0) LW_FAIL(601);
    // Room for the closing zero is needed: a size of 260 takes at most 259 characters, and a path
    // of 260 gives 6.
    if (local.size() >= size) LW_FAIL(6);
    local.copy(path, local.size());
    path[local.size()] = 0;
    return 0;
  });
}

// Sends the picture of one reference; the client deletes the local copy once the server has it.
void SendReference(const std::u16string& reference) {
  const ImageReference r = ParseImageReference(reference);
  if (!r.Known() || !r.isContained) LW_FAIL(3);
  // localPath serves only this test; the client is given the whole reference with its scheme.
  if (!IsReadableFile(r.localPath.c_str())) LW_FAIL(603);
  std::string narrow;
  if (!Narrow(reference, narrow)) LW_FAIL(13);
  if (Client().SendImage(Driver(), narrow.c_str(), true) != 0) LW_FAIL(13);
}

}  // namespace

extern "C" {

LINKWELL_API int AddImage(HBATCH batch, const char16_t* imageFile, const char16_t* thumbnailFile,
                          const char16_t* imageServerDir, const char16_t* transferScheme, int inputMedia,
                          bool deleteSource, HIMAGE* image) {
  Log("AddImage " + gcToString(imageFile));
  if (!IsStarted()) return 4;
  return Guarded([&] {
    _HVEXA* b = H(batch);
    // From here to the test of image, nothing has been created, so these failures leave the batch
    // as it was.
    if (!IsRecord(b, BatchSection)) LW_FAIL(100);
    if (IsOldBatchVersion(b)) LW_FAIL(101);
    // A thumbnail without an image answers 9, neither of the two answers 601.
    if (!imageFile) LW_FAIL(thumbnailFile ? 9 : 601);
    if (!IsReadableFile(imageFile)) LW_FAIL(9);
    int mode;
    const std::u16string scheme = transferScheme ? transferScheme : u"";
    if (scheme.empty())
      mode = 0;
    else if (SameText(scheme, u"vrk://"))
      mode = 1;
    else if (SameText(scheme, u"file://"))
      mode = 2;
    else if (SameText(scheme, u"itp://"))
      mode = 5;
    else
      LW_FAIL(602);
    if (!image) LW_FAIL(2);

    VexaDriver& d = Driver();
    std::vector<_HVEXA*> orders;
    if (ZykInfo::GetChildList(d, b, OrderSection, orders, nullptr) != 0) LW_FAIL(2);
    _HVEXA* order = nullptr;
    // Images go into the batch's first order; one is created only when the batch has none.
    if (orders.empty()) {
      if (ZykRecords::CreateOrder(d, b, order) != 0) LW_FAIL(2);
    } else {
      order = orders.front();
    }
    _HVEXA* frame = nullptr;
    // The handle is handed out before the result is tested, so when a later step fails the caller
    // already holds the new frame.
    const int created = ZykRecords::CreateFrame(d, order, frame);
    *image = reinterpret_cast<HIMAGE>(frame);
    if (created != 0) LW_FAIL(2);
    std::u16string reference;
    if (ZykComm::AddImage(d, Client(), frame, imageFile, kImageID, static_cast<VexaImageTransferMode_t>(mode),
                          imageServerDir, reference, deleteSource) != 0)
      LW_FAIL(2);
    int sequence = 0;
    // The frame number follows the frame's sequence, or is 0 when that cannot be read.
    if (ZykAtty::GetAtty(d, frame, kSequence, sequence) != 0) sequence = 0;
    ZykAtty::SetAtty(d, frame, kFrameNumber, sequence);
    // Null and empty both mean no thumbnail.
    if (thumbnailFile && *thumbnailFile) {
      std::u16string thumbnail;
      if (ZykComm::AddImage(d, Client(), frame, thumbnailFile, kThumbnailID,
                            static_cast<VexaImageTransferMode_t>(mode), imageServerDir, thumbnail,
                            deleteSource) != 0)
        LW_FAIL(2);
    }
    if (ZykAtty::SetAtty(d, frame, kInputMedia, inputMedia) != 0) LW_FAIL(2);
    Log("\tHandle returned: " + HandleText(frame));
    return 0;
  });
}

LINKWELL_API int GetImage(HIMAGE image, char16_t* path, unsigned int size) {
  return GetPicture("GetImage", image, path, size, kImageID);
}

LINKWELL_API int GetThumbnail(HIMAGE image, char16_t* path, unsigned int size) {
  return GetPicture("GetThumbnail", image, path, size, kThumbnailID);
}

LINKWELL_API int RemoveImage(HBATCH batch, bool deleteFileCopies, HIMAGE* image) {
  Log("RemoveImage, Imagehandle: " + HandleText(image ? *image : nullptr));
  if (!IsStarted()) return 4;
  return Guarded([&] {
    _HVEXA* b = H(batch);
    if (!IsRecord(b, BatchSection)) LW_FAIL(100);
    // A null pointer becomes a null handle, which IsRecord refuses with 600; past that test *image
    // can be written.
    _HVEXA* frame = image ? H(*image) : nullptr;
    if (!IsRecord(frame, FrameSection)) LW_FAIL(600);
    VexaDriver& d = Driver();

    std::vector<_HVEXA*> works;
    ZykInfo::GetChildList(d, frame, FrameWorkRecord, works, nullptr);
    // Work records are cleared only for a frame with exactly one. If two frames of the batch carry
    // the same type and number, the search finds two and all work records stay; if it finds one,
    // this frame was the last user and the order and batch work above it go too.
    if (works.size() == 1) {
      int workType = 0, workNumber = 0;
      if (ZykAtty::GetAtty(d, works.front(), kWorkType, workType) != 0 ||
          ZykAtty::GetAtty(d, works.front(), kWorkNumber, workNumber) != 0)
        LW_FAIL(3);
      std::vector<_HVEXA*> sharing;
      FindWorkRecords(sharing, b, FrameWorkRecord, &workType, &workNumber, -1, -1, -1);
      if (sharing.size() == 1) {
        _HVEXA* frameWork = sharing.front();
        // Both parents are looked up before the first deletion, while the chain can still be
        // followed.
        _HVEXA* orderWork = d.GetParentWork(frameWork);
        _HVEXA* batchWork = orderWork ? d.GetParentWork(orderWork) : nullptr;
        d.DeleteRecord(frameWork);
        if (orderWork) d.DeleteRecord(orderWork);
        if (batchWork) d.DeleteRecord(batchWork);
      }
    }

    std::u16string reference;
    if (ZykAtty::GetAtty(d, frame, kImageID, reference) != 0) LW_FAIL(3);
    DeleteLocalCopy(ParseImageReference(reference), deleteFileCopies);
    std::u16string thumbnail;
    const int code = ZykAtty::GetAtty(d, frame, kThumbnailID, thumbnail);
    // A frame without a thumbnail is normal; any other error ends the call with the frame still in
    // place.
    if (code != 0 && code != kNotPresent) LW_FAIL(3);
    if (code == 0) DeleteLocalCopy(ParseImageReference(thumbnail), deleteFileCopies);
    // Deleted last, because both picture references are read from it.
    d.DeleteRecord(frame);
    *image = nullptr;
    return 0;
  });
}

LINKWELL_API int SendImage(HIMAGE image) {
  if (!IsStarted()) return 4;
  Log("SendImage, Imagehandle: " + HandleText(image));
  return Guarded([&] {
    if (!IsRecord(image, FrameSection)) LW_FAIL(600);
    VexaDriver& d = Driver();
    std::u16string reference, thumbnail;
    // Both references are read before anything is sent, so an unreadable thumbnail attribute stops
    // the call with the image still unsent.
    if (ZykAtty::GetAtty(d, H(image), kImageID, reference) != 0) LW_FAIL(603);
    const int code = ZykAtty::GetAtty(d, H(image), kThumbnailID, thumbnail);
    if (code != 0 && code != kNotPresent) LW_FAIL(3);
    if (code != 0) thumbnail.clear();
    // The image goes first; an error from the thumbnail is returned although the image has already
    // gone out.
    SendReference(reference);
    if (!thumbnail.empty()) SendReference(thumbnail);
    return 0;
  });
}

}  // extern "C"
