// The wire codec: turns a message into its bytes and back, spooling received picture data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trelby/binarybuffer.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommmsg.h"

namespace qel {

// One row of the field table; keys not in it get {0, -1, -1}.
struct VexaCommFieldDef {
  dfkey_t key;
  std::int32_t type;  // 0 raw, 1 numeric, 2 delimited, 3 counted, 4 time
  std::int16_t minLength;
  std::int16_t maxLength;
};

// A run of wire bytes lying elsewhere, for a gathered write.
struct VexaCommPiece {
  const unsigned char* data;
  unsigned int length;
};

class VEXACOMM_API VexaCommParser {
 public:
  VexaCommParser();
  explicit VexaCommParser(const char16_t* pictureDir);
  VexaCommParser(const VexaCommParser& other);
  VexaCommParser& operator=(const VexaCommParser& other);
  ~VexaCommParser();

  // 0, or 30062 for a field whose data would break its framing on the wire (or has no table row).
  int Msg2Bin(const VexaCommMsg& msg, CBinaryBuffer& out);
  // As Msg2Bin, but large file data is not copied: the wire bytes are the pieces in order,
  // pointing into head and into msg's fields, valid while both stay unchanged.
  int Msg2Pieces(const VexaCommMsg& msg, CBinaryBuffer& head, std::vector<VexaCommPiece>& pieces);
  // Appends to msg. The machine ID is read and written: a decoded "mi" sets it, and a
  // message without one gets it appended. A "PD" message carries one picture: a second "fd"
  // is a malformed message. On failure no file spooled by this call is left behind.
  int Bin2Msg(const CBinaryBuffer& in, VexaCommMsg& msg, int& machineId);
  // As Bin2Msg, but large file data takes in's storage instead of a copy; in is then left
  // empty, also when a later field fails.
  int Bin2MsgSwap(CBinaryBuffer& in, VexaCommMsg& msg, int& machineId);
  // Deletes the files spooled for a decoded "PD" message, for a receiver that does not take them.
  static void RemoveSpooledPictures(const VexaCommMsg& msg);

  void SetPictureDir(const char16_t* dir);
  std::u16string GetPictureDir() const;

  static const VexaCommFieldDef& GetFieldDef(dfkey_t key);
  static bool IsAcceptedMsgKey(msgkey_t key);

 private:
  static int FindRecordSeparator(const unsigned char* data, int length);
  int Encode(const VexaCommMsg& msg, CBinaryBuffer& out, std::vector<VexaCommPiece>* pieces);
  int DecodeFields(const CBinaryBuffer& in, CBinaryBuffer* take, VexaCommMsg& msg, int& machineId,
                   std::vector<std::string>& spooled);
  int SpoolPicture(const unsigned char* data, unsigned int length, CBinaryBuffer& pathOut);

  std::u16string m_pictureDir;
};

// The first count bytes of a message laid out in pieces, for logs.
VEXACOMM_API std::string VexaCommWireHead(const std::vector<VexaCommPiece>& pieces, std::size_t count);

// How far a partly received message has come, judged by its framing.
enum class VexaCommFrame { NeedMore, Complete, Malformed, TooLarge };

// Scans from resume (0 at first, then the value it left) over the bytes received so far.
// Complete once the end word stands where a field key would; expectedTotal receives the
// size a counted field announces, so the reader need not guess from the bytes alone.
VexaCommFrame VexaCommScanFrame(const unsigned char* data, std::size_t size, std::size_t& resume,
                                std::size_t maxMessage, std::size_t& expectedTotal);

}  // namespace qel
