/*
 * Exchanges batches, images and attribute definitions between the local record driver and a
 * server, through a VexaCommClient. Sending first adds an event to the batch and then hands it to
 * the client; requesting takes the first batch that comes back and adds an event to it.
 * RequestAllImages repeats RequestImage for each matching frame, and AddImage files a picture
 * locally and writes its reference into the frame. DeleteServerImages builds a small batch with
 * completed works and sends it through SendBatch. Results are int codes with 0 for success, and a
 * CError raised by Check is turned into such a code inside the function.
 */
#include "vexazyk/zykcomm.h"

#include <cstdio>
#include <memory>

#include "trelby/binarybuffer.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/csocket.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommmsg.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcommon.h"
#include "vexazyk/zykrecords.h"
#include "vexazyk/zykstorage.h"

namespace qel {

using namespace zyk;

namespace {

void Line(const CLogIF& log, const std::string& text) {
  if (log.IsActive()) log.Add(text);
}
void Line(const CLogIF& log, const std::u16string& text) {
  if (log.IsActive()) log.Add(text);
}

// A string may not be built from a null pointer, so a missing argument is logged as a visible
// word.
std::u16string OrNull(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string(u"<NULL>");
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  // compare cuts the range to the length of the text, so a text shorter than the prefix simply
  // does not match.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The folder the system sees for a share name: "\\srv\prints" is mounted as "/srv/prints".
std::u16string MountedPath(const std::u16string& path) {
  // Drops only the first of the two leading backslashes. The remaining separators stay as they are
  // for the os_ calls.
  return StartsWith(path, u"\\\\") ? path.substr(1) : path;
}

// Only an absolute path without a ".." component may be deleted on a reference's word: the
// references come from batch files and from the server.
bool IsDeletablePath(const std::u16string& path) {
  if (path.empty() || (path[0] != u'/' && path[0] != u'\\')) return false;
  std::size_t start = 0;
  // Goes through the path one component at a time. Running up to and including the size covers an
  // empty last component, as after a closing slash, and the step past the end finishes the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(u"/\\", start);
    if (end == std::u16string::npos) end = path.size();
    // Compares the whole component: "/a/../b" is refused at its third component, while "/a/..b"
    // passes because that is an ordinary name.
    if (path.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Adds the event to a batch that has just arrived, holding it and checking while it is changed.
// The RequestBatch functions do not use the result, so a batch that was received is handed over
// either way.
int MarkLoaded(VexaDriver& driver, _HVEXA* batch) {
  BatchHold hold(driver, batch);
  CAutoCheckManager check(driver, true);
  _HVEXA* event = nullptr;
  return ZykRecords::CreateBatchEvent(driver, batch, 1, event);
}

}  // namespace

int ZykComm::SendBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool sendImages) {
  CAutoCheckManager check(driver, true);
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::SendBatch:");
  Line(log, "\tBatch: " + driver.ToStringID(batch));
  Line(log, "\tSendImages: " + gcToString(sendImages));
  _HVEXA* event = nullptr;
  // Created before the send, so that it is part of the batch that goes out.
  ZykRecords::CreateBatchEvent(driver, batch, 2, event);
  const int code = client.SendBatch(driver, batch, sendImages, true, true);
  Line(log, Closing("ZykComm::SendBatch:", code));
  return code;
}

// The same call as SendBatch, with nothing added.
int ZykComm::SendBatchBlocking(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool sendImages) {
  return SendBatch(driver, client, batch, sendImages);
}

int ZykComm::SendBatchBackground(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch,
                                 bool sendImages) {
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::SendBatchBackground:");
  Line(log, "\tBatch: " + driver.ToStringID(batch));
  Line(log, "\tSendImages: " + gcToString(sendImages));
  {
    // The inner block ends automatic checking before the client is called. In SendBatch it stays
    // on until the function returns.
    CAutoCheckManager check(driver, true);
    _HVEXA* event = nullptr;
    ZykRecords::CreateBatchEvent(driver, batch, 2, event);
  }
  const int code = client.SendBatchBackground(driver, batch, sendImages, true, sendImages);
  Line(log, Closing("ZykComm::SendBatchBackground:", code));
  return code;
}

int ZykComm::RequestBatchList(VexaCommClient& client, int workType, std::vector<int>& batchNumbers) {
  batchNumbers.clear();
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestBatchList:");
  Line(log, "\tWorkType: " + gcToString(workType));
  const int code = client.RequestWorkTypeList(workType, batchNumbers);
  Line(log, Closing("ZykComm::RequestBatchList:", code));
  return code;
}

int ZykComm::RequestBatchNumber(VexaCommClient& client, int& batchNumber) {
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestBatchNumber:");
  // Reset first, so a number from an earlier request is not left behind when this one fails.
  batchNumber = 0;
  const int code = client.RequestBatchNumber(batchNumber);
  Line(log, Closing("ZykComm::RequestBatchNumber:", code));
  return code;
}

int ZykComm::RequestImageID(VexaCommClient& client, std::u16string& imageID) {
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestImageID:");
  imageID.clear();
  std::string narrow;
  const int code = client.RequestImageID(narrow);
  // Taken over only on success; after a failure the caller's string is empty, as cleared above.
  // RequestOrderID works the same way.
  if (code == 0) imageID = gcToWString(narrow);
  Line(log, Closing("ZykComm::RequestImageID:", code));
  return code;
}

int ZykComm::RequestOrderID(VexaCommClient& client, std::u16string& orderID) {
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestOrderID:");
  orderID.clear();
  std::string narrow;
  const int code = client.RequestOrderID(narrow);
  if (code == 0) orderID = gcToWString(narrow);
  Line(log, Closing("ZykComm::RequestOrderID:", code));
  return code;
}

// Each search key may be null, which means it is not part of the search. If the server returns
// several batches, only the first is handed to the caller; on failure or an empty answer batch is
// null.
int ZykComm::RequestBatch(VexaDriver& driver, VexaCommClient& client, const int* batchNumber,
                          const char16_t* filmID135, const char16_t* filmID240, const char16_t* cartridgeID,
                          const char16_t* dealerNumber, const char16_t* envelopeNumber,
                          const char16_t* orderIdentification, const int* workType, _HVEXA*& batch) {
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestBatch:");
  batch = nullptr;
  // Ties each key to the name used in the error line. The order is that of the client's
  // parameters, as arg below picks keys by their position here.
  const struct {
    const char16_t* text;
    const char* name;
  } keys[] = {{filmID135, "pFilmID135"},           {filmID240, "pFilmID240"},
              {cartridgeID, "pCartridgeID"},       {dealerNumber, "pDealerNumber"},
              {envelopeNumber, "pEnvelopeNumber"}, {orderIdentification, "pOrderIdentification"}};
  std::string narrow[6];
  bool failed = false;
  // Goes on after a failed conversion so that every key that cannot be converted is named, not
  // just the first. Nothing is sent if there was one.
  for (int i = 0; i < 6; ++i) {
    if (!keys[i].text) continue;
    if (GenConvert(keys[i].text, narrow[i]) != 0) {
      // Written whatever the log's state: the caller must learn which key could not travel.
      log.Add(std::string("\nUnicode conversion error at parameter ") + keys[i].name);
      failed = true;
    }
  }
  int code = ZYK_E_KEYCONVERSION;
  if (!failed) {
    // Keeps a missing key null instead of turning it into an empty text. The pointers refer to
    // narrow, which lives until the client call is over.
    auto arg = [&](int i) { return keys[i].text ? narrow[i].c_str() : nullptr; };
    VexaVersion version;
    std::vector<_HVEXA*> batches;
    code = client.RequestBatch(driver, batchNumber, arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), workType,
                               version, nullptr, batches);
    if (code == 0 && !batches.empty()) {
      batch = batches.front();
      MarkLoaded(driver, batch);
    }
  }
  Line(log, Closing("ZykComm::RequestBatch:", code));
  return code;
}

// Searches by number alone. Passing the address of the parameter is enough, since it is used only
// during the call.
int ZykComm::RequestBatch(VexaDriver& driver, VexaCommClient& client, int batchNumber, _HVEXA*& batch) {
  return RequestBatch(driver, client, &batchNumber, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, batch);
}

// Asks for a batch by example: a template batch with a single batch work carries the work type and
// the wanted paper values, and the client gets it along with the type. A null paper pointer leaves
// that attribute out of the template.
int ZykComm::RequestBatch(VexaDriver& driver, VexaCommClient& client, int workType,
                          const int* paperManufacturer, const int* paperSurface, const int* printWidth,
                          _HVEXA*& batch) {
  const CLogIF& log = client.GetLogger();
  const std::string name = "ZykComm::RequestBatch (byWorktype - extended version):";
  Line(log, name);
  batch = nullptr;
  int code = 0;
  _HVEXA* templ = nullptr;
  try {
    Check(driver.CreateRecord(nullptr, BatchSection, templ));
    // Lives only inside the try block, so the template is no longer held when the client is
    // called.
    BatchHold hold(driver, templ);
    Check(driver.SetAtty(templ, A_RecordSequenceNumber, 1));
    Check(driver.SetAtty(templ, A_BatchNumber, 0));
    _HVEXA* work = nullptr;
    Check(driver.CreateRecord(templ, BatchWorkRecord, work));
    Check(driver.SetAtty(work, A_RecordSequenceNumber, 1));
    Check(driver.SetAtty(work, A_WorkNumber, 1));
    Check(driver.SetAtty(work, A_WorkType, workType));
    if (paperManufacturer) Check(driver.SetAtty(work, A_PaperManufacturer, *paperManufacturer));
    if (paperSurface) Check(driver.SetAtty(work, A_PaperSurface, *paperSurface));
    if (printWidth) Check(driver.SetAtty(work, A_PrintWidth, *printWidth));
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  if (code == 0) {
    VexaVersion version;
    std::vector<_HVEXA*> batches;
    code = client.RequestBatch(driver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &workType, version, &templ, batches);
    if (code == 0 && !batches.empty()) {
      batch = batches.front();
      MarkLoaded(driver, batch);
    }
  }
  Line(log, Closing(name, code));
  return code;
}

int ZykComm::RequestImage(VexaDriver& driver, VexaCommClient& client, const char16_t* imageID,
                          std::u16string& localFile) {
  localFile.clear();
  // Tested before the log lines, which build a string from the pointer.
  if (!imageID) return ZYK_E_NOIMAGEID;
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestImage:");
  Line(log, u"\timageID: " + std::u16string(imageID));
  std::string narrow;
  int code = GenConvert(imageID, narrow);
  if (code == 0) code = client.RequestImage(driver, narrow.c_str(), localFile);
  Line(log, Closing("ZykComm::RequestImage:", code));
  return code;
}

// Fetches the pictures in one pass and the thumbnails in a second, each only if wanted. It is all
// or nothing: a failure in either pass removes the files of both and leaves both lists empty.
int ZykComm::RequestAllImages(VexaDriver& driver, VexaCommClient& client, _HVEXA* batch, bool images,
                              bool thumbnails, std::vector<std::u16string>& imageFiles,
                              std::vector<std::u16string>& thumbnailFiles) {
  imageFiles.clear();
  thumbnailFiles.clear();
  const CLogIF& log = client.GetLogger();
  Line(log, "ZykComm::RequestAllImages:");
  Line(log, "\tBatch: " + driver.ToStringID(batch));
  Line(log, "\tGetImages: " + gcToString(images));
  Line(log, "\tGetThumbs: " + gcToString(thumbnails));
  int code = 0;
  try {
    if (driver.GetRecordID(batch) != BatchSection) Check(VEXA_E_NOTBATCH);
    const struct {
      bool wanted;
      int attyId;
      std::vector<std::u16string>* files;
    } kinds[] = {{images, A_ImageID, &imageFiles}, {thumbnails, A_ThumbnailID, &thumbnailFiles}};
    for (const auto& kind : kinds) {
      if (!kind.wanted) continue;
      std::vector<_HVEXA*> frames;
      {
        // Held only while the frames are listed, so the batch is not locked during the transfers.
        // The selector restricts the list to frames that have the attribute of this pass.
        BatchHold hold(driver, batch);
        _HSELECTOR* selector = driver.CreateSelector();
        driver.SetSelector(selector, kind.attyId, SELOP_Exists, CVariant(0));
        driver.GetChildList(batch, FrameSection, frames, selector);
        driver.DeleteSelector(selector);
      }
      for (_HVEXA* frame : frames) {
        std::u16string reference, file;
        driver.GetAtty(frame, kind.attyId, reference);
        // The first image that fails raises its code and ends both passes.
        Check(RequestImage(driver, client, reference.c_str(), file));
        kind.files->push_back(file);
      }
    }
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  if (code != 0) {
    // Nothing half-fetched stays behind; these lines are written whatever the log's state.
    log.Add("\tAn error occured. Deleting all so far received images:");
    // Working from the back lets each file be deleted and dropped from its list in one step.
    for (std::vector<std::u16string>* files : {&imageFiles, &thumbnailFiles}) {
      while (!files->empty()) {
        log.Add(u"\t\tDeleting: " + files->back());
        os_unlink(files->back().c_str());
        files->pop_back();
      }
    }
  }
  Line(log, Closing("ZykComm::RequestAllImages:", code));
  return code;
}

// Files a picture for a frame under a generated name in the local picture folder and writes the
// matching reference into the frame. Only A_ImageID and A_ThumbnailID are accepted, and the frame
// must lie in an order that lies in a batch, since the name is built from all three.
int ZykComm::AddImage(VexaDriver& driver, VexaCommClient& client, _HVEXA* frame, const char16_t* fileName,
                      int attyId, VexaImageTransferMode_t mode, const char16_t* imageServerDir,
                      std::u16string& reference, bool deleteSource) {
  reference.clear();
  if (!fileName) return ZYK_E_NOFILENAME;
  const CLogIF& log = driver.GetLogger();
  Line(log, "ZykComm::AddImage:");
  Line(log, "\thFrame: " + driver.ToStringID(frame));
  Line(log, u"\tFilename: " + std::u16string(fileName));
  Line(log, "\tAttyID: " + gcToString(attyId));
  Line(log, "\tTransferMode: " + gcToString(static_cast<int>(mode)));
  Line(log, u"\tImageServerDir: " + OrNull(imageServerDir));
  int code = 0;
  try {
    const bool thumbnail = attyId == A_ThumbnailID;
    if (!thumbnail && attyId != A_ImageID) Check(ZYK_E_IMAGEATTY);
    if (driver.GetRecordID(frame) != FrameSection) Check(ZYK_E_NOTFRAME);
    if (thumbnail) {
      // A thumbnail is referenced this way whatever mode the caller gave, so imageServerDir is not
      // looked at for it.
      mode = VITM_Vrk;
    } else if (mode == VITM_File) {
      // For this mode the folder must be a share name with two leading backslashes and must exist
      // at the place where it is mounted.
      if (!imageServerDir || !StartsWith(imageServerDir, u"\\\\") ||
          os_stat(MountedPath(imageServerDir).c_str(), nullptr) != 0)
        Check(ZYK_E_SERVERDIR);
    }
    _HVEXA* order = driver.GetParent(frame);
    _HVEXA* batch = order ? driver.GetParent(order) : nullptr;
    if (!order || !batch) Check(ZYK_E_NOLEVELABOVE);
    std::string batchNumber, orderSequence, frameSequence;
    Check(driver.GetAtty(batch, A_BatchNumber, batchNumber));
    if (driver.GetAtty(order, A_RecordSequenceNumber, orderSequence) != 0) Check(ZYK_E_NOSEQUENCE);
    if (driver.GetAtty(frame, A_RecordSequenceNumber, frameSequence) != 0) Check(ZYK_E_NOSEQUENCE);
    // Batch 1234, order 2 and frame 5 give "1234-2-5", and the thumbnail of the same frame
    // "1234-2-5t". The suffix keeps the two files apart in the same folder; the source's extension
    // is added below.
    const std::string name = batchNumber + "-" + orderSequence + "-" + frameSequence + (thumbnail ? "t" : "");

    char16_t full[1024] = {0};
    if (!os_fullpath(fileName, full, 1024)) Check(ZYK_E_FULLPATH);
    char16_t drive[1024] = {0}, dir[1024] = {0}, base[1024] = {0}, ext[1024] = {0};
    os_splitpath(full, drive, dir, base, ext);
    const std::u16string sourceDir = std::u16string(drive) + dir;
    // The file is about to get a generated name, so the customer's own is kept here. A thumbnail
    // is left out, as it would replace the name of the picture.
    if (!thumbnail) driver.SetAtty(frame, A_CustomerImageName, (std::u16string(base) + ext).c_str());

    const std::u16string fileOnly = gcToWString(name) + ext;
    switch (mode) {
      case VITM_Name:
        reference = fileOnly;
        break;
      case VITM_Vrk:
        reference = u"VRK://" + fileOnly;
        break;
      case VITM_File:
        reference = u"file://" + std::u16string(imageServerDir) + u"\\" + fileOnly;
        break;
      default:
        Check(ZYK_E_TRANSFERMODE);
    }

    char16_t pict[1024] = {0};
    if (!os_fullpath(MountedPath(driver.GetFixedOptions().GetPictPath()).c_str(), pict, 1024))
      Check(ZYK_E_FULLPATH);
    std::u16string pictureDir(pict);
    // The closing separator is needed twice: to join the file name, and to match sourceDir, which
    // ends with one as well.
    if (pictureDir.empty() || (pictureDir.back() != u'/' && pictureDir.back() != u'\\')) pictureDir += u'/';
    const std::u16string target = pictureDir + fileOnly;

    // A file that already lies under its generated name is filed; removing the "older" target
    // would delete the picture itself.
    const bool inPlace = target == full;
    if (!inPlace) {
      // Clears away a picture filed earlier under this name before the new one takes its place.
      os_unlink(target.c_str());
      // Names that differ only in case are different folders here.
      if (sourceDir != pictureDir) {
        Line(log, u"\tCopy image to: " + target);
        if (os_copyfile(full, target.c_str()) != 0) Check(ZYK_E_COPY);
      } else {
        Line(log, u"\tRename image to: " + target);
        if (os_rename(full, target.c_str()) != 0) Check(ZYK_E_RENAME);
      }
      // Matters after a copy; after a rename the source is already gone. It stands inside the
      // inPlace test because there the source is the filed picture itself.
      if (deleteSource) os_unlink(fileName);
    }
    driver.SetAtty(frame, A_ImageIDOriginal, fileName);
    // Written after the file work, so a failed copy or rename does not leave the frame with a
    // reference to a file that is not there.
    driver.SetAtty(frame, attyId, reference.c_str());
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  Line(client.GetLogger(), Closing("ZykComm::AddImage:", code));
  return code;
}

int ZykComm::CheckConnection(VexaCommClient& client, unsigned int timeOut) {
  return client.CheckConnection(timeOut);
}

// Tests a server without a client object: connects, writes one short message and looks at the
// first two bytes of the answer. A failed connect returns the socket's own error number, while
// trouble after that gives VEXACOMM_E_EXCHANGE.
int ZykComm::CheckConnection(const char16_t* host, const char16_t* service, unsigned int connectTimeOut) {
  if (!host) return ZYK_E_NOFILENAME;
  if (!service) return ZYK_E_NOSERVICE;
  char narrowHost[256] = {0}, narrowService[256] = {0};
  os_w2a(host, narrowHost, sizeof narrowHost);
  os_w2a(service, narrowService, sizeof narrowService);
  // The text is split after each \x1E because a hex escape takes in every hex digit that follows,
  // and the C and E of the next words are such digits.
  static const unsigned char kTest[] =
      "ERst\x1E"
      "ConnectionTest\x1E"
      "EM";
  try {
    CSocket socket(false);
    // With 0 the socket keeps the time limit it was created with.
    if (connectTimeOut) socket.SetConnectTimeOut(connectTimeOut);
    socket.Connect(narrowHost, narrowService);
    try {
      // 22 bytes are the 4 + 1 + 14 + 1 + 2 characters of the message without the closing zero of
      // the literal.
      socket.Write(kTest, 22);
    } catch (const CSocketError&) {
      return VEXACOMM_E_EXCHANGE;
    }
    CBinaryBuffer answer;
    try {
      socket.Read(answer);
    } catch (const CSocketError&) {
      return VEXACOMM_E_EXCHANGE;
    }
    unsigned char key[2] = {0, 0};
    unsigned int position = 0;
    // An answer of fewer than two bytes has no key and counts as a failed exchange, not as a
    // failed test.
    if (!answer.Get(position, key, 2)) return VEXACOMM_E_EXCHANGE;
    const auto found = VexaCommMsg::MakeKey(static_cast<char>(key[0]), static_cast<char>(key[1]));
    return found == MSGKEY_CM || found == MSGKEY_NC ? 0 : VEXACOMM_E_CONNTEST;
  } catch (const CSocketError& e) {
    return e.ErrorAsNumber();
  }
}

int ZykComm::UnrequestBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool deleteImages) {
  Line(driver.GetLogger(), "ZykComm::UnrequestBatch:");
  Line(driver.GetLogger(), "\tBatch: " + driver.ToStringID(batch));
  Line(driver.GetLogger(), "\tDeleteImages: " + gcToString(deleteImages));
  const int code = client.UnrequestBatch(driver, batch, deleteImages, 0, 0);
  Line(client.GetLogger(), Closing("ZykComm::UnrequestBatch:", code));
  return code;
}

int ZykComm::UnrequestBatch(VexaDriver& driver, VexaCommClient& client, int batchNumber, bool force) {
  Line(driver.GetLogger(), "ZykComm::UnrequestBatch:");
  Line(driver.GetLogger(), "\tBatchNumber: " + gcToString(batchNumber));
  Line(driver.GetLogger(), "\tForceUnrequest: " + gcToString(force));
  const int code = client.UnrequestBatch(driver, batchNumber, force);
  Line(client.GetLogger(), Closing("ZykComm::UnrequestBatch:", code));
  return code;
}

// Fetches the definition file for each supported version and moves it into the version folder. The
// first failure ends the loop; files replaced before it stay replaced.
int ZykComm::UpdateAttyDef(VexaDriver& driver, VexaCommClient& client, bool force) {
  const CLogIF& log = driver.GetLogger();
  Line(log, "ZykComm::UpdateAttyDef:");
  VersionManager_Atty working(driver.GetAttyVersionManager());
  const std::u16string& versionPath = driver.GetFixedOptions().GetVersionPath();
  int code = 0;
  try {
    for (const VexaVersion& version : working.GetSupportedVersions()) {
      std::u16string received;
      if (client.RequestAttyDefs(driver, version, received) != 0) Check(ZYK_E_ATTYDEFS);
      // Without force, the local file is replaced only when the comparison gives 0. Any other
      // result leaves it and goes on to the next version.
      if (!force && working.compareAttyDef(received.c_str(), log) != 0) {
        Line(log, "ZykComm:: local atty definition left");
        continue;
      }
      std::size_t slash = received.find_last_of(u"\\/");
      // Keeps the file name together with its separator: "/tmp/x.def" yields "/x.def" behind the
      // version path. A name without a separator gets a backslash in front.
      const std::u16string target =
          versionPath + (slash == std::u16string::npos ? u"\\" + received : received.substr(slash));
      // Removes the old file first, so the rename finds its target name free.
      os_unlink(target.c_str());
      if (os_rename(received.c_str(), target.c_str()) != 0) Check(ZYK_E_COPY);
      Line(log, "ZykComm::UpdateAttyDef:  local atty definition replaced");
    }
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  if (code != 0) {
    Line(log, Closing("ZykComm::UpdateAttyDef:", code));
    return code;
  }
  working.LoadVersions(versionPath.c_str(), log);
  return 0;
}

int ZykComm::DeleteServerImages(VexaDriver& driver, VexaCommClient& client,
                                const std::vector<std::u16string>& references) {
  const CLogIF& log = driver.GetLogger();
  Line(log, "ZykComm::DeleteServerImages:");
  if (references.empty()) return 0;
  _HVEXA *batch = nullptr, *order = nullptr, *batchWork = nullptr, *orderWork = nullptr;
  int number = 0, workNumber = 0;
  int code = ZykRecords::CreateBatch(driver, client, batch);
  // Each step runs only if the one before gave 0, so code holds the first failure and no handle
  // from a failed step is used.
  if (code == 0) code = driver.GetAtty(batch, A_BatchNumber, number);
  if (code == 0) code = ZykRecords::CreateOrder(driver, batch, order);
  if (code == 0) {
    char orderId[32];
    // Batch number 57 gives the order id "57-1". The buffer is large enough for any int.
    std::snprintf(orderId, sizeof orderId, "%d-1", number);
    code = driver.SetAtty(order, A_OrderId, static_cast<const char*>(orderId));
  }
  if (code == 0) code = ZykRecords::CreateBatchWork(driver, batch, 1, workNumber, batchWork);
  if (code == 0) code = ZykRecords::CreateOrderWork(driver, order, 1, workNumber, orderWork);
  if (code != 0) return code;

  int frames = 0;
  for (const std::u16string& reference : references) {
    if (reference.size() > 7 && os_strnicmpW(reference.c_str(), u"file://", 7) == 0) {
      Line(log, "\t unlinking: " + gcToString(reference));
      const std::u16string path = reference.substr(7);
      if (!IsDeletablePath(path)) {
        Line(log, "\t skipped, not an absolute path without \"..\": " + gcToString(reference));
        // A skipped reference is only logged. It does not change the result and does not count as
        // a frame to send.
        continue;
      }
      os_chmod(path.c_str(), 384);
      os_unlink(path.c_str());
      continue;
    }
    Line(log, "\t force deleting at server: " + gcToString(reference));
    _HVEXA *frame = nullptr, *frameWork = nullptr;
    code = ZykRecords::CreateFrame(driver, order, frame);
    if (code == 0) code = driver.SetAtty(frame, A_ImageID, reference.c_str());
    if (code == 0) code = ZykRecords::CreateFrameWork(driver, frame, 1, workNumber, frameWork);
    // Goes through ZykAtty and not the driver, so the completion rules run for the frame work.
    if (code == 0) code = ZykAtty::SetAtty(driver, frameWork, A_WorkCompletionFlag, true);
    if (code != 0) return code;
    ++frames;
  }
  // The order work and then the batch work are completed after the last frame has been added, so
  // the batch goes out with its works finished.
  code = ZykAtty::SetAtty(driver, orderWork, A_WorkCompletionFlag, true);
  if (code == 0) code = ZykAtty::SetAtty(driver, batchWork, A_WorkCompletionFlag, true);
  if (code != 0) return code;

  // The images stay where they are when the dummy batch does not go: the caller must hear it.
  if (frames > 0) {
    code = SendBatch(driver, client, batch, false);
    if (code != 0) {
      Line(log, "\t sending dummy batch failed.");
      Line(log, "\t ZykComm::DeleteServerImages: Failed ErrorCode=" + std::to_string(code));
    }
  } else {
    // When every reference was a file path there is nothing for the server to do, so the dummy
    // batch is deleted locally instead of being sent.
    code = ZykStorage::DeleteBatch(driver, batch, false);
    if (code != 0) Line(log, "\t deleting dummy batch failed. ErrorCode=" + std::to_string(code));
  }
  return code;
}

int ZykComm::GetLastCommError(VexaCommClient& client) { return client.GetLastVexaErrorCode(); }

int ZykComm::SetMachineTypeDescr(VexaCommClient& client, const char16_t* description) {
  // Starts from a copy of the client's current options, so that setting them back changes the
  // description and nothing else.
  VexaCommClientVariableOptions options(client.GetVariableOptions());
  options.SetETDescription(gcToString(description));
  return client.SetVariableOptions(options);
}

int ZykComm::SetTimeOutValues(VexaCommClient& client, unsigned int connectionTimeOut,
                              unsigned int recvTimeOut) {
  client.SetTimeOutValues(connectionTimeOut, recvTimeOut);
  // The client call's result is not used, so callers get 0 in every case.
  return 0;
}

}  // namespace qel
