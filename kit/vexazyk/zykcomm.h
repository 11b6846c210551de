// Order-server operations around the client: batches marked loaded or finished and sent, texts
// converted for the wire, images filed under frames, a stand-alone connection test, definition
// updates and the deletion of server images through a dummy batch.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/driver/vexadriver.h"
#include "vexazyk/vexazykapi.h"

namespace qel {

// Declares static operations that join a record engine, passed as VexaDriver, to an order server,
// reached through VexaCommClient. The class has no data members, so what an operation needs
// arrives in its arguments, and its outcome is the returned int. Results beyond that code leave
// through reference parameters, with batches as raw _HVEXA handles. The client appears here only
// by reference, so this forward declaration is enough.
class VexaCommClient;

// AddImage is the one operation declared here that takes this choice, once per call, so images of
// one batch can be passed with different modes.
enum VexaImageTransferMode_t : int {
  VITM_Name = 0,
  VITM_Vrk = 1,
  VITM_File = 2,
};

// Unscoped, so a value converts to the int results without a cast. A number has to be read
// together with the call that gave it: ZykInstance::SetFixedOptions uses 1011 to 1020 for null
// arguments, which overlaps the values 1011 to 1013 here.
enum ZykCommCode : int {
  ZYK_E_TRANSFERMODE = 1006,
  ZYK_E_SERVERDIR = 1007,
  ZYK_E_NOFILENAME = 1011,
  ZYK_E_NOSERVICE = 1012,
  ZYK_E_NOIMAGEID = 1013,
  ZYK_E_FULLPATH = 1100,
  ZYK_E_COPY = 1109,
  ZYK_E_RENAME = 1110,
  ZYK_E_KEYCONVERSION = 1210,
  ZYK_E_IMAGEATTY = 10003,
  ZYK_E_NOSEQUENCE = 10207,
  ZYK_E_ATTYDEFS = 10211,
  ZYK_E_NOLEVELABOVE = 10241,
};

class VEXAZYK_API ZykComm {
 public:
  // There are no members to copy, so assignment just returns the target.
  ZykComm& operator=(const ZykComm&) { return *this; }

  // The batch is a reference to the caller's pointer, so the operation can change the handle
  // itself.
  static int SendBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool sendImages);
  static int SendBatchBlocking(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool sendImages);
  static int SendBatchBackground(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool sendImages);

  static int RequestBatchList(VexaCommClient& client, int workType, std::vector<int>& batchNumbers);
  static int RequestBatchNumber(VexaCommClient& client, int& batchNumber);
  static int RequestImageID(VexaCommClient& client, std::u16string& imageID);
  static int RequestOrderID(VexaCommClient& client, std::u16string& orderID);
  // The three overloads take 11, 4 and 7 arguments, so the count alone selects one.
  static int RequestBatch(VexaDriver& driver, VexaCommClient& client, const int* batchNumber,
                          const char16_t* filmID135, const char16_t* filmID240, const char16_t* cartridgeID,
                          const char16_t* dealerNumber, const char16_t* envelopeNumber,
                          const char16_t* orderIdentification, const int* workType, _HVEXA*& batch);
  static int RequestBatch(VexaDriver& driver, VexaCommClient& client, int batchNumber, _HVEXA*& batch);
  static int RequestBatch(VexaDriver& driver, VexaCommClient& client, int workType,
                          const int* paperManufacturer, const int* paperSurface, const int* printWidth,
                          _HVEXA*& batch);
  static int RequestImage(VexaDriver& driver, VexaCommClient& client, const char16_t* imageID,
                          std::u16string& localFile);
  static int RequestAllImages(VexaDriver& driver, VexaCommClient& client, _HVEXA* batch, bool images,
                              bool thumbnails, std::vector<std::u16string>& imageFiles,
                              std::vector<std::u16string>& thumbnailFiles);
  static int AddImage(VexaDriver& driver, VexaCommClient& client, _HVEXA* frame, const char16_t* fileName,
                      int attyId, VexaImageTransferMode_t mode, const char16_t* imageServerDir,
                      std::u16string& reference, bool deleteSource);

  static int CheckConnection(VexaCommClient& client, unsigned int timeOut);
  static int CheckConnection(const char16_t* host, const char16_t* service, unsigned int connectTimeOut);

  // The third argument selects the overload, a handle or a number. The closing bool changes its
  // meaning with it: deleteImages for a handle, force for a number.
  static int UnrequestBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch, bool deleteImages);
  static int UnrequestBatch(VexaDriver& driver, VexaCommClient& client, int batchNumber, bool force);
  static int UpdateAttyDef(VexaDriver& driver, VexaCommClient& client, bool force);
  static int DeleteServerImages(VexaDriver& driver, VexaCommClient& client,
                                const std::vector<std::u16string>& references);

  static int GetLastCommError(VexaCommClient& client);
  static int SetMachineTypeDescr(VexaCommClient& client, const char16_t* description);
  static int SetTimeOutValues(VexaCommClient& client, unsigned int connectionTimeOut,
                              unsigned int recvTimeOut);
};

}  // namespace qel
