// Sending finished work: a batch with its pictures now, one picture, or a batch handed to the
// background sender; and removing a picture's local copy after sending.
#include <memory>

#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommbackgroundsender.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommimageref.h"

namespace qel {

namespace {

// Both batch senders read the batch number through this atty before they serialize the batch. A
// read that fails stops them, so nothing is sent or queued.
constexpr int kSendingAttyBatchNumber = 11;
constexpr int kErrorFileNotFound = 2;

// Every frame's ImageID, then every frame's thumbnail reference, in frame order.
std::vector<std::string> ImageReferences(const VexaDriver& driver, const _HVEXA* batch) {
  std::vector<_HVEXA*> frames;
  driver.GetChildList(batch, FrameSection, frames, nullptr);
  std::vector<std::string> refs;
  // The atty loop is the outer one, which gives the order. Two frames A and B with both attys
  // readable yield image A, image B, thumbnail A, thumbnail B.
  for (int atty : {VEXA_ATTY_IMAGEID, VEXA_ATTY_THUMBNAILID})
    for (_HVEXA* frame : frames) {
      std::string ref;
      // A frame whose atty cannot be read adds nothing, so an index into the result does not
      // identify a frame.
      if (driver.GetAtty(frame, atty, ref) == 0) refs.push_back(ref);
    }
  return refs;
}

}  // namespace

// Delivers one picture and returns 0 or the first error. A File reference is copied to the path it
// names without contacting the server; other references travel in a message the server has to
// confirm.
int VexaCommClient::SendImage(const VexaDriver& driver, const char* imageReference,
                              bool bDeleteImageAfterSending) {
  // Must stay ahead of the logging, which builds a std::string from the pointer and may not be
  // given null.
  if (!imageReference) return VEXACOMM_E_NOIMAGEREF;
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::SendImage:");
    log.Add(std::string("\timageID: ") + imageReference);
    log.Add("\tbDeleteImageAfterSending: " + gcToString(bDeleteImageAfterSending));
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  const std::u16string pictDir = driver.GetFixedOptions().GetPictPath();
  VexaCommImageRef ref(imageReference);
  int rc = 0;
  // Checked before the reference becomes part of a path or a message.
  if (!ref.IsSafe()) {
    rc = VEXACOMM_E_BADIMAGEREF;
  } else if (ref.GetKind() == VexaCommImageRef::File) {
    const std::u16string local = VexaCommImageRef::Join(pictDir, ref.FileName());
    if (os_copyfile(local.c_str(), gcToWString(ref.GetText()).c_str()) != 0) rc = VEXACOMM_E_FILECOPY;
  } else {
    const std::u16string local = VexaCommImageRef::Join(pictDir, gcToWString(ref.GetText()));
    VexaCommMsg request, answer;
    request.SetKey(MSGKEY_PD);
    AddIdentification(request);
    AddImagenumber(request, ref.GetText());
    rc = AddFileData(request, local.c_str());
    // Each step runs only while rc is 0, so the first failure is the one returned. An answer that
    // arrives but is no confirmation counts as a failure too, which keeps the local picture from
    // being deleted below.
    if (!rc) rc = SendCmd(request, answer);
    if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  }
  // The result of the deletion is dropped on purpose of the return value: rc tells whether the
  // picture was delivered, not whether the local copy is gone.
  if (!rc && bDeleteImageAfterSending) DeleteImage(driver, imageReference);
  LogResult("VexaCommClient::SendImage", rc);
  return rc;
}

// Removes the copy in the picture directory, either for good or by moving it to the delete
// directory. A picture that is already absent counts as success, so callers may pass references
// that never had a local file.
int VexaCommClient::DeleteImage(const VexaDriver& driver, const char* imageReference) {
  VexaCommImageRef ref(imageReference);
  if (!ref.IsSafe()) return VEXACOMM_E_BADIMAGEREF;
  // For a File reference only the file name is used, so the path built below lies in the picture
  // directory and is not the path the reference names.
  const std::u16string name =
      ref.GetKind() == VexaCommImageRef::File ? ref.FileName() : gcToWString(ref.GetText());
  const std::u16string picture = VexaCommImageRef::Join(driver.GetFixedOptions().GetPictPath(), name);
  int rc;
  if (driver.GetVariableOptions().GetTrashMode()) {
    rc = os_unlink(picture.c_str());
  } else {
    const std::u16string target = VexaCommImageRef::Join(driver.GetFixedOptions().GetDeletePath(), name);
    // Clears a file of the same name left by an earlier deletion, so the rename finds its target
    // free. The result is ignored because usually there is none.
    os_unlink(target.c_str());
    rc = os_rename(picture.c_str(), target.c_str());
  }
  if (rc == 0) return 0;
  struct os_stat st;
  if (os_stat(picture.c_str(), &st) != 0) return 0;  // nothing there to work on
  int e = os_errno();
  return e == kErrorFileNotFound ? 0 : (e ? e : -1);
}

// Sends the pictures first, then the batch, and deletes local data only after the server has
// confirmed the batch. Any error left in rc skips all later sending and deleting.
int VexaCommClient::SendBatch(VexaDriver& driver, _HVEXA*& batch, bool bSendImages,
                              bool bDeleteBatchAfterSending, bool bDeleteImagesAfterSending) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("SendBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
    log.Add("\tbSendImages: " + gcToString(bSendImages));
    log.Add("\tbDeleteBatchAfterSending: " + gcToString(bDeleteBatchAfterSending));
    log.Add("\tbDeleteImagesAfterSending: " + gcToString(bDeleteImagesAfterSending));
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  bool locked = driver.LockBatch(batch, true) == 0;
  // Clearing the flag makes this callable twice: the deletion branch unlocks early, and the call
  // at the end then does nothing.
  auto unlock = [&] {
    if (locked) driver.UnlockBatch(batch);
    locked = false;
  };
  // Collected before anything is deleted, because the picture cleanup at the end runs when the
  // batch record may no longer exist.
  const std::vector<std::string> refs = ImageReferences(driver, batch);
  int rc = 0;
  if (bSendImages)
    for (const std::string& ref : refs) {
      // Passes false so that the pictures stay until the batch itself is confirmed. If the second
      // of three fails, the third and the batch are not sent and all local files remain.
      rc = SendImage(driver, ref.c_str(), false);
      if (rc == VEXACOMM_E_FILEOPEN) rc = 0;  // a picture missing locally is passed over
      if (rc) break;
    }
  // A batch whose number or raw form cannot be had is not sent: the server would get an empty
  // or garbled batch, and the confirmation would then delete the local one.
  int number = 0;
  CBinaryBuffer image;
  if (!rc) rc = driver.GetAtty(batch, kSendingAttyBatchNumber, number);
  if (!rc) rc = driver.RawWrite(std::vector<_HVEXA*>{batch}, image);
  if (!rc) {
    VexaCommMsg request, answer;
    request.SetKey(MSGKEY_BD);
    AddIdentification(request);
    AddBatchnumber(request, number);
    AddFileData(request, image);
    rc = SendCmd(request, answer);
    if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  }
  if (!rc && bDeleteBatchAfterSending) {
    log.Add("\tDeleting batch after sending it to the VRK:");
    unlock();
    // The storage call gets its own copy of the handle, so batch still holds the value
    // DeleteRecord needs.
    _HVEXA* doomed = batch;
    log.Add("\t\tStorageDelete: Errorcode=" +
            std::to_string(driver.StorageDeleteBatch(doomed, bDeleteImagesAfterSending)));
    log.Add("\t\tMemoryDelete:  Errorcode=" + std::to_string(driver.DeleteRecord(batch)));
  }
  // Either flag is enough. The results are only logged, since the batch has been delivered by now
  // and rc stays 0.
  if (!rc && (bDeleteImagesAfterSending || bDeleteBatchAfterSending)) {
    log.Add("\tDeleting images after sending them to the VRK:");
    for (const std::string& ref : refs)
      log.Add("\t\tDeleteImage: Errorcode=" + std::to_string(DeleteImage(driver, ref.c_str())));
  }
  unlock();
  return rc;
}

// Prepares everything the background sender needs and queues it. A return of 0 therefore means
// queued, not delivered.
int VexaCommClient::SendBatchBackground(VexaDriver& driver, _HVEXA*& batch, bool bSendImages,
                                        bool bDeleteBatchAfterSending, bool bDeleteImagesAfterSending) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::SendBatchBackground:");
    log.Add("\tBatch:" + driver.ToStringID(batch));
    log.Add("\tbSendImages:" + gcToString(bSendImages));
    log.Add("\tbDeleteBatchAfterSending" + gcToString(bDeleteBatchAfterSending));
    log.Add("\tbDeleteImagesAfterSending:" + gcToString(bDeleteImagesAfterSending));
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  int rc = 0;
  // The unique_ptr frees the info on every path that fails before it is queued.
  std::unique_ptr<VexaCommBackgroundSender::BatchInfo> info(new (std::nothrow)
                                                                VexaCommBackgroundSender::BatchInfo);
  if (!info) rc = VEXACOMM_E_NOBATCHINFO;
  // As for sending now, a batch that cannot be read whole is not queued.
  if (!rc) rc = driver.GetAtty(batch, kSendingAttyBatchNumber, info->batchNumber);
  if (!rc) {
    info->deleteImages = bDeleteImagesAfterSending;
    const std::u16string pictDir = driver.GetFixedOptions().GetPictPath();
    const std::u16string serializeDir = driver.GetFixedOptions().GetSerializePath();
    if (bSendImages)
      for (const std::string& text : ImageReferences(driver, batch)) {
        VexaCommImageRef ref(text.c_str());
        if (!ref.IsSafe()) continue;  // unsupported or unsafe: passed over
        // File references are copied to their destination right here and never enter the queue's
        // picture list.
        if (ref.GetKind() == VexaCommImageRef::File) {
          const std::u16string local = VexaCommImageRef::Join(pictDir, ref.FileName());
          if (os_copyfile(local.c_str(), gcToWString(ref.GetText()).c_str()) != 0) {
            rc = VEXACOMM_E_FILECOPY;
            break;
          }
          continue;
        }
        const std::u16string name = gcToWString(ref.GetText());
        const std::u16string queued = VexaCommImageRef::Join(serializeDir, name);
        os_unlink(queued.c_str());
        // The picture leaves the picture directory, so the queue entry refers to a file in the
        // serialize directory by its full path.
        os_rename(VexaCommImageRef::Join(pictDir, name).c_str(), queued.c_str());
        info->imageFiles.push_back(queued);
      }
  }
  if (!rc) rc = driver.RawWrite(std::vector<_HVEXA*>{batch}, info->batchImage);
  if (!rc) {
    // After release() the info must not be touched here, as the background sender may already be
    // working on it.
    m_backgroundSender->InsertBatchInQueue(info.release());
    if (bDeleteBatchAfterSending) {
      _HVEXA* doomed = batch;
      // The batch can go now because its raw form is in the queued info. False is passed for the
      // pictures, whose deletion is requested through info->deleteImages instead.
      driver.StorageDeleteBatch(doomed, false);
      driver.DeleteRecord(batch);
    }
  }
  LogResult("VexaCommClient::SendBatchBackground", rc);
  return rc;
}

}  // namespace qel
