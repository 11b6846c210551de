/*
 * Turns messages into wire bytes and back, with one table of field rules steering encoder, decoder
 * and frame scanner. Encode writes the message key, each field as its type demands and the end
 * word EM, either into one buffer or as pieces that leave large file data where it lies. A
 * receiver can call VexaCommScanFrame on the bytes gathered so far until it reports a complete
 * frame, then decode that with Bin2Msg or Bin2MsgSwap. Pictures in PD messages are written to a
 * file on the way, and their field then holds the path instead of the bytes.
 */
#include "vexacomm/vexacommparser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommcodes.h"

namespace qel {

namespace {

// Each row gives key, type, smallest and largest length. Type 1 is bare digits, type 2 is data
// between two record separators, type 3 is a decimal byte count between separators followed by
// that many bytes, and type 4 is digits with colons. Equal lengths in a type 1 row mean a fixed
// width. The -1 of the type 3 row is not used as a limit.
const VexaCommFieldDef kFieldTable[] = {
    {DFKEY_BN, 1, 6, 6},      {DFKEY_CI, 1, 0, 9},   {DFKEY_CS, 1, 1, 1},   {DFKEY_DN, 1, 0, 12},
    {DFKEY_EC, 2, 0, 250},    {DFKEY_EN, 1, 0, 18},  {DFKEY_ET, 2, 0, 250}, {DFKEY_FD, 3, -1, -1},
    {DFKEY_FI, 1, 9, 9},      {DFKEY_FN, 1, 0, 8},   {DFKEY_MI, 1, 0, 4},   {DFKEY_MR, 1, 0, 4},
    {DFKEY_OR, 2, 0, 250},    {DFKEY_ST, 2, 0, 250}, {DFKEY_SV, 2, 0, 250}, {DFKEY_TM, 4, 0, 19},
    {DFKEY_UD, 1, 1, 1},      {DFKEY_WT, 1, 0, 3},   {DFKEY_TQ, 2, 0, 250}, {DFKEY_ID, 2, 0, 255},
    {DFKEY_VERSION, 1, 6, 6},
};
// Type 0 matches no case in the switches on the type, so a key without a row is refused by their
// default branch.
const VexaCommFieldDef kDefaultDef = {DFKEY_NONE, 0, -1, -1};

const msgkey_t kAcceptedKeys[] = {MSGKEY_BD, MSGKEY_BN, MSGKEY_CM, MSGKEY_ER, MSGKEY_ID, MSGKEY_NC,
                                  MSGKEY_PD, MSGKEY_PR, MSGKEY_RB, MSGKEY_RD, MSGKEY_RI, MSGKEY_RP,
                                  MSGKEY_RR, MSGKEY_RT, MSGKEY_RW, MSGKEY_TD, MSGKEY_UB};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
// The lower-case first letter keeps a field key apart from the end word EM.
bool IsFieldKey(unsigned char a, unsigned char b) { return IsLower(a) && (IsLower(b) || b == '@'); }

// Length of a time value starting at data: digits and ':', stopping after the fifth ':' once
// its digits end. colons receives the count.
std::size_t TimeRun(const unsigned char* data, std::size_t size, int& colons, bool& atEnd) {
  colons = 0;
  std::size_t i = 0;
  for (; i < size; ++i) {
    unsigned char c = data[i];
    if (c == ':' && colons < 5) {
      ++colons;
    } else if (!IsDigit(c)) {
      break;
    }
  }
  atEnd = i == size;
  return i;
}

// The decimal length of a counted field; false for no digits beyond the limit or overflow.
bool ParseLength(const unsigned char* digits, std::size_t count, std::uint64_t& value) {
  value = 0;
  // Twelve digits stay below 10^12, so the 64-bit value cannot overflow.
  if (count > 12) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsDigit(digits[i])) return false;
    value = value * 10 + (digits[i] - '0');
  }
  return true;
}

// File data from this size on is sent from where it lies and taken over when received,
// rather than copied into and out of the wire buffer.
constexpr unsigned int kLargeData = 65536;

}  // namespace

VexaCommParser::VexaCommParser() = default;
VexaCommParser::VexaCommParser(const char16_t* pictureDir) : m_pictureDir(pictureDir ? pictureDir : u"") {}
VexaCommParser::VexaCommParser(const VexaCommParser& other) = default;
VexaCommParser& VexaCommParser::operator=(const VexaCommParser& other) = default;
VexaCommParser::~VexaCommParser() = default;

void VexaCommParser::SetPictureDir(const char16_t* dir) { m_pictureDir = dir ? dir : u""; }
std::u16string VexaCommParser::GetPictureDir() const { return m_pictureDir; }

const VexaCommFieldDef& VexaCommParser::GetFieldDef(dfkey_t key) {
  for (const auto& def : kFieldTable)
    if (def.key == key) return def;
  return kDefaultDef;
}

bool VexaCommParser::IsAcceptedMsgKey(msgkey_t key) {
  for (msgkey_t k : kAcceptedKeys)
    if (k == key) return true;
  return false;
}

int VexaCommParser::FindRecordSeparator(const unsigned char* data, int length) {
  for (int i = 0; i < length; ++i)
    if (data[i] == VEXACOMM_RS) return i;
  return -1;
}

int VexaCommParser::Msg2Bin(const VexaCommMsg& msg, CBinaryBuffer& out) { return Encode(msg, out, nullptr); }

// The pieces point into head and into the data of msg, so both must stay alive and unchanged until
// the pieces have been sent.
int VexaCommParser::Msg2Pieces(const VexaCommMsg& msg, CBinaryBuffer& head,
                               std::vector<VexaCommPiece>& pieces) {
  pieces.clear();
  return Encode(msg, head, &pieces);
}

// With pieces null all data goes into out; otherwise file data of at least kLargeData bytes is
// only noted. After a failure out holds the part written so far.
int VexaCommParser::Encode(const VexaCommMsg& msg, CBinaryBuffer& out, std::vector<VexaCommPiece>* pieces) {
  // Where each large field's data goes into out: pointers into out are taken once it is whole.
  struct Splice {
    unsigned int at;
    const unsigned char* data;
    unsigned int length;
  };
  std::vector<Splice> splices;
  out.SetSize(0);
  std::uint16_t key = static_cast<std::uint16_t>(msg.GetKey());
  out.Append(&key, 2);
  const int count = msg.GetDataFieldCount();
  for (int n = 0; n < count; ++n) {
    const VexaCommDataField& field = msg.GetDataField(static_cast<unsigned>(n));
    const VexaCommFieldDef& def = GetFieldDef(field.GetKey());
    const CBinaryBuffer& data = field.GetData();
    const unsigned char* bytes = data.GetData();
    const unsigned int size = data.GetSize();
    // Data goes out framed as the table says. It is refused only where it could end its field
    // early and be read by the peer as further fields: a stray RS in delimited data, anything
    // but digits in a number, anything but digits and ':' in a time. A key without a table row
    // would go out without framing at all. Lengths are not checked: a value the table does not
    // allow is the peer's to refuse.
    switch (def.type) {
      case 1: {
        for (unsigned i = 0; i < size; ++i)
          if (!IsDigit(bytes[i])) return VEXACOMM_E_PARSE;
        break;
      }
      case 2: {
        if (size && FindRecordSeparator(bytes, static_cast<int>(size)) >= 0) return VEXACOMM_E_PARSE;
        break;
      }
      case 3:
        break;
      case 4: {
        for (unsigned i = 0; i < size; ++i)
          if (!IsDigit(bytes[i]) && bytes[i] != ':') return VEXACOMM_E_PARSE;
        break;
      }
      default:
        return VEXACOMM_E_PARSE;
    }
    std::uint16_t fkey = static_cast<std::uint16_t>(field.GetKey());
    if (!out.Append(&fkey, 2)) return VEXACOMM_E_PARSE;
    bool ok = true;
    switch (def.type) {
      case 1:
        // A fixed-width number gets leading zeros: 42 under bn, width 6, goes out as 000042.
        if (def.minLength == def.maxLength)
          for (unsigned i = size; i < static_cast<unsigned>(def.maxLength); ++i) ok = ok && out.Append('0');
        if (size) ok = ok && out.Append(bytes, size);
        break;
      case 2:
        ok = out.Append(static_cast<char>(VEXACOMM_RS));
        if (size) ok = ok && out.Append(bytes, size);
        ok = ok && out.Append(static_cast<char>(VEXACOMM_RS));
        break;
      case 3: {
        std::string len = std::to_string(size);
        ok = out.Append(static_cast<char>(VEXACOMM_RS)) && out.Append(len.c_str()) &&
             out.Append(static_cast<char>(VEXACOMM_RS));
        if (pieces && size >= kLargeData)
          splices.push_back({out.GetSize(), bytes, size});
        else if (size)
          ok = ok && out.Append(bytes, size);
        break;
      }
      default:
        if (size) ok = out.Append(bytes, size);
        break;
    }
    if (!ok) return VEXACOMM_E_PARSE;
  }
  std::uint16_t end = VEXACOMM_ENDWORD;
  out.Append(&end, 2);
  if (pieces) {
    // Stretches of out alternate with the noted data. For a message with one fd field of 100000
    // bytes, out holds 2 + 2 + 1 + 6 + 1 = 12 bytes and then EM, so the pieces are 12, 100000 and
    // 2 bytes long. The last piece holds at least the end word.
    unsigned int from = 0;
    for (const Splice& s : splices) {
      if (s.at > from) pieces->push_back({out.GetData() + from, s.at - from});
      pieces->push_back({s.data, s.length});
      from = s.at;
    }
    pieces->push_back({out.GetData() + from, out.GetSize() - from});
  }
  return VEXACOMM_OK;
}

int VexaCommParser::Bin2Msg(const CBinaryBuffer& in, VexaCommMsg& msg, int& machineId) {
  std::vector<std::string> spooled;
  const int rc = DecodeFields(in, nullptr, msg, machineId, spooled);
  if (rc != VEXACOMM_OK)
    for (const std::string& path : spooled) ::unlink(path.c_str());
  return rc;
}

// Passing in as both source and storage to take lets one large field keep the receive buffer
// itself. The buffer may come back emptied, even when decoding fails later, so the caller must not
// count on its contents.
int VexaCommParser::Bin2MsgSwap(CBinaryBuffer& in, VexaCommMsg& msg, int& machineId) {
  std::vector<std::string> spooled;
  const int rc = DecodeFields(in, &in, msg, machineId, spooled);
  if (rc != VEXACOMM_OK)
    for (const std::string& path : spooled) ::unlink(path.c_str());
  return rc;
}

// Meant for a decoded message, whose fd field holds a path. In a PD message built from raw picture
// bytes, those bytes would be read as a file name.
void VexaCommParser::RemoveSpooledPictures(const VexaCommMsg& msg) {
  if (msg.GetKey() != MSGKEY_PD) return;
  for (int i = 0; i < msg.GetDataFieldCount(); ++i) {
    const VexaCommDataField& field = msg.GetDataField(static_cast<unsigned>(i));
    if (field.GetKey() != DFKEY_FD || field.GetData().GetSize() == 0) continue;
    const std::string path(reinterpret_cast<const char*>(field.GetData().GetData()), field.GetData().GetSize());
    ::unlink(path.c_str());
  }
}

// Checks the message key, then reads field after field until two bytes are left, which must be EM.
// Fields are added to msg as they are read, so after a failure it may hold the first ones.
// machineId is input and output: an mi field replaces it, and without one an mi field is made from
// the value passed in.
int VexaCommParser::DecodeFields(const CBinaryBuffer& in, CBinaryBuffer* take, VexaCommMsg& msg,
                                 int& machineId, std::vector<std::string>& spooled) {
  const unsigned char* p = in.GetData();
  std::size_t size = in.GetSize();
  // The bytes after a field that took in's storage; decoding goes on in them.
  CBinaryBuffer rest;
  if (size < 2 || !p) return VEXACOMM_E_PARSE;
  if (!IsUpper(p[0]) || !IsUpper(p[1])) return VEXACOMM_E_MSGKEY;
  msgkey_t key = static_cast<msgkey_t>(p[0] | (p[1] << 8));
  if (!IsAcceptedMsgKey(key)) return VEXACOMM_E_MSGKEY;
  msg.SetKey(key);
  bool haveMi = false;
  std::size_t pos = 2;
  // pos must not pass size, or the unsigned difference would wrap; the cases check their bounds
  // before moving it.
  while (size - pos > 2) {
    if (!IsFieldKey(p[pos], p[pos + 1])) return VEXACOMM_E_FIELDKEY;
    dfkey_t fkey = static_cast<dfkey_t>(p[pos] | (p[pos + 1] << 8));
    const VexaCommFieldDef& def = GetFieldDef(fkey);
    pos += 2;
    CBinaryBuffer data;
    bool terminate = true;
    switch (def.type) {
      case 1: {
        std::size_t run = 0;
        while (pos + run < size && IsDigit(p[pos + run])) ++run;
        if (run < 1 || run > static_cast<std::size_t>(def.maxLength)) return VEXACOMM_E_PARSE;
        data.Append(p + pos, static_cast<unsigned>(run));
        pos += run;
        break;
      }
      case 2: {
        if (pos >= size || p[pos] != VEXACOMM_RS) return VEXACOMM_E_PARSE;
        int close = FindRecordSeparator(p + pos + 1, static_cast<int>(size - pos - 1));
        // close is the number of data bytes and must stay below the largest length, so a row with
        // 250 takes up to 249.
        if (close < 0 || close < def.minLength || close >= def.maxLength) return VEXACOMM_E_PARSE;
        if (close > 0) data.Append(p + pos + 1, static_cast<unsigned>(close));
        terminate = close > 0;
        pos += 1 + close + 1;
        break;
      }
      case 3: {
        if (pos >= size || p[pos] != VEXACOMM_RS) return VEXACOMM_E_PARSE;
        int close = FindRecordSeparator(p + pos + 1, static_cast<int>(size - pos - 1));
        if (close < 0) return VEXACOMM_E_PARSE;
        std::uint64_t length = 0;
        if (!ParseLength(p + pos + 1, static_cast<std::size_t>(close), length)) return VEXACOMM_E_PARSE;
        pos += 1 + close + 1;
        // Comparing with what is left avoids adding a received number to pos. From here length is
        // no larger than the buffer, so the casts below lose nothing.
        if (length > size - pos) return VEXACOMM_E_PARSE;
        if (key == MSGKEY_PD) {
          // One picture a message: a peer's list of fields must not become a list of files.
          if (!spooled.empty()) return VEXACOMM_E_PARSE;
          int rc = SpoolPicture(p + pos, static_cast<unsigned>(length), data);
          if (rc) return rc;
          spooled.emplace_back(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
        } else if (take && length >= kLargeData) {
          // The field takes over the receive buffer: the bytes behind the data are saved in rest,
          // the data moves to the front, and the buffer is cut to length and swapped into the
          // field. p would now point into the field's storage, so reading goes on at the start of
          // rest. Clearing take makes further large fields copy their data.
          const std::size_t after = pos + length;
          if (size > after && !rest.Append(p + after, static_cast<unsigned>(size - after)))
            return VEXACOMM_E_PARSE;
          std::memmove(take->GetData(), p + pos, length);
          take->SetSize(static_cast<unsigned>(length));
          take->SetCapacity(static_cast<unsigned>(length), true);
          data.Swap(*take);
          take = nullptr;
          p = rest.GetData();
          size = rest.GetSize();
          pos = 0;
          terminate = false;
          // Leaves the switch before pos += length below, which would be wrong for the new buffer.
          break;
        } else if (length) {
          if (!data.Append(p + pos, static_cast<unsigned>(length))) return VEXACOMM_E_PARSE;
        }
        terminate = false;
        pos += length;
        break;
      }
      case 4: {
        int colons = 0;
        bool atEnd = false;
        std::size_t run = TimeRun(p + pos, size - pos, colons, atEnd);
        if (colons != 5 || run > static_cast<std::size_t>(def.maxLength)) return VEXACOMM_E_PARSE;
        data.Append(p + pos, static_cast<unsigned>(run));
        pos += run;
        break;
      }
      default:
        return VEXACOMM_E_PARSE;
    }
    // This has to come before the mi data goes to atoi, which needs a terminated string.
    if (terminate) data.TreatAsString();
    if (fkey == DFKEY_MI) {
      machineId = std::atoi(reinterpret_cast<const char*>(data.GetData()));
      haveMi = true;
    }
    VexaCommDataField field;
    field.SetSwapped(fkey, data);
    msg.AddDataFieldSwap(field);
  }
  if (size - pos != 2 || p[pos] != 'E' || p[pos + 1] != 'M') return VEXACOMM_E_PARSE;
  if (!haveMi) {
    std::string text = std::to_string(machineId);
    CBinaryBuffer data;
    data.Append(text.c_str());
    data.TreatAsString();
    VexaCommDataField field;
    field.SetSwapped(DFKEY_MI, data);
    msg.AddDataFieldSwap(field);
  }
  return VEXACOMM_OK;
}

// Writes the picture to a new file in tmp under the picture folder and returns its path as the
// field's data. A picture of length 0 yields an empty file.
int VexaCommParser::SpoolPicture(const unsigned char* data, unsigned int length, CBinaryBuffer& pathOut) {
  std::u16string dir = m_pictureDir + u"/tmp/";
  if (os_mkdir(dir.c_str()) != 0) return VEXACOMM_E_TMPDIR;
  std::u16string path = dir + u"picXXXXXX";
  // The path must fit the 1024 wide characters the receivers expect.
  if (path.size() >= 1024) return VEXACOMM_E_TMPNAME;
  std::u16string templ = path;
  int fd = -1;
  // A name taken between choosing and creating it is retried, never opened twice.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    templ = path;
    if (!os_mktemp(templ.data())) return VEXACOMM_E_TMPNAME;
    std::string osPath = std::filesystem::path(templ).string();
    // O_EXCL makes open fail with EEXIST when the name exists, which leads to another of the 16
    // attempts; any other error ends them. Mode 0600 limits the file to its owner.
    fd = ::open(osPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return VEXACOMM_E_PICTCREATE;
  }
  if (fd < 0) return VEXACOMM_E_TMPNAME;
  unsigned int written = 0;
  while (written < length) {
    // write may take fewer bytes than offered or be interrupted by a signal, so the loop goes on
    // from what was written.
    ssize_t n = ::write(fd, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<unsigned>(n);
  }
  // Some write errors show up only at close, so its result counts too.
  bool closed = ::close(fd) == 0;
  if (written < length || !closed) return VEXACOMM_E_PICTWRITE;
  std::string text = gcToString(templ);
  pathOut.Append(text.c_str());
  return VEXACOMM_OK;
}

// Joins the first count wire bytes across piece borders. For count 20 and pieces of 12, 100000 and
// 2 bytes it takes 12 and then 8.
std::string VexaCommWireHead(const std::vector<VexaCommPiece>& pieces, std::size_t count) {
  std::string head;
  for (const VexaCommPiece& piece : pieces) {
    if (head.size() >= count) break;
    if (!piece.data) continue;
    head.append(reinterpret_cast<const char*>(piece.data),
                std::min<std::size_t>(piece.length, count - head.size()));
  }
  return head;
}

// Walks the fields without copying to see whether a whole message has arrived. resume keeps the
// start of the current field, so the next call, with the same message from its beginning and more
// bytes, goes on there; 0 starts behind the message key, which is not checked here. On Complete it
// is the offset of EM, so the message ends at resume + 2.
VexaCommFrame VexaCommScanFrame(const unsigned char* p, std::size_t size, std::size_t& resume,
                                std::size_t maxMessage, std::size_t& expectedTotal) {
  std::size_t pos = resume < 2 ? 2 : resume;
  for (;;) {
    resume = pos;
    if (size < pos + 2) return VexaCommFrame::NeedMore;
    if (p[pos] == 'E' && p[pos + 1] == 'M') return VexaCommFrame::Complete;
    if (!IsFieldKey(p[pos], p[pos + 1])) return VexaCommFrame::Malformed;
    const VexaCommFieldDef& def =
        VexaCommParser::GetFieldDef(static_cast<dfkey_t>(p[pos] | (p[pos + 1] << 8)));
    std::size_t q = pos + 2;
    switch (def.type) {
      case 1: {
        std::size_t run = 0;
        while (q + run < size && IsDigit(p[q + run])) ++run;
        if (run > static_cast<std::size_t>(def.maxLength)) return VexaCommFrame::Malformed;
        // Digits that reach the end of the buffer may go on in the next bytes, so the field is
        // finished only when another byte follows.
        if (q + run == size) return VexaCommFrame::NeedMore;
        pos = q + run;
        break;
      }
      case 2: {
        if (q >= size) return VexaCommFrame::NeedMore;
        if (p[q] != VEXACOMM_RS) return VexaCommFrame::Malformed;
        // Bounds the search, so a missing separator is noticed after maxLength + 1 data bytes
        // instead of waiting for ever more input.
        std::size_t limit = static_cast<std::size_t>(def.maxLength) + 1;
        std::size_t i = q + 1;
        while (i < size && i - q <= limit && p[i] != VEXACOMM_RS) ++i;
        if (i - q > limit) return VexaCommFrame::Malformed;
        if (i == size) return VexaCommFrame::NeedMore;
        pos = i + 1;
        break;
      }
      case 3: {
        if (q >= size) return VexaCommFrame::NeedMore;
        if (p[q] != VEXACOMM_RS) return VexaCommFrame::Malformed;
        std::size_t i = q + 1;
        while (i < size && p[i] != VEXACOMM_RS && i - q <= 13) ++i;
        // 13 is the opening separator plus the twelve digits ParseLength accepts.
        if (i - q > 13) return VexaCommFrame::Malformed;
        if (i == size) return VexaCommFrame::NeedMore;
        std::uint64_t length = 0;
        if (!ParseLength(p + q + 1, i - q - 1, length)) return VexaCommFrame::Malformed;
        std::uint64_t end = static_cast<std::uint64_t>(i) + 1 + length;
        // The size is judged from the count alone, before the data has to be received.
        if (end + 2 > maxMessage) return VexaCommFrame::TooLarge;
        if (end > size) {
          // The least total length including the end word. With fd at offset 2 and a count of
          // 100000, the closing separator is at i = 11, end is 100012 and the total 100014.
          expectedTotal = static_cast<std::size_t>(end + 2);
          return VexaCommFrame::NeedMore;
        }
        pos = static_cast<std::size_t>(end);
        break;
      }
      case 4: {
        int colons = 0;
        bool atEnd = false;
        std::size_t run = TimeRun(p + q, size - q, colons, atEnd);
        if (run > static_cast<std::size_t>(def.maxLength)) return VexaCommFrame::Malformed;
        if (atEnd) return VexaCommFrame::NeedMore;
        pos = q + run;
        break;
      }
      default:
        return VexaCommFrame::Malformed;
    }
  }
}

}  // namespace qel
