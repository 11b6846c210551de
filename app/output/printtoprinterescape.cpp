/*
 * Talks to a printer driver through one private ExtEscape code to hand over cut positions and
 * back-print text. Each request is a byte record made of a 32-bit command, a signature and then
 * the arguments. The senders first shake hands, then ask about the feature they need, and send
 * their data only when both were answered. They return nothing, so a driver that drops out at a
 * step simply gets no data record.
 */
#include "output/printtoprinterescape.h"

#include <cmath>
#include <cstring>

#include "afx/printcontext.h"
#include "core/cutmarks.h"
#include "print/winspool.h"
#include "win32/codepage.h"

namespace {

// The command goes in lowest byte first whatever the host's byte order, so 65 becomes 41 00 00 00
// in hex, with the signature straight after it.
std::vector<uint8_t> EscapeRecordOf(uint32_t command) {
  std::vector<uint8_t> record;
  record.reserve(64);
  for (int shift = 0; shift < 32; shift += 8) record.push_back(uint8_t(command >> shift));
  for (uint8_t byte : print::kEscapeSignature) record.push_back(byte);
  return record;
}

void EscapeAppend(std::vector<uint8_t>& record, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) record.push_back(uint8_t(value >> shift));
}

int EscapeSend(HDC dc, const std::vector<uint8_t>& record, void* answer, int answerSize) {
  return ExtEscape(dc, print::kPrivateEscape, int(record.size()), reinterpret_cast<LPCSTR>(record.data()),
                   answerSize, static_cast<LPSTR>(answer));
}

void EscapeSendCutRecord(HDC dc, uint32_t count1, uint32_t count2, const std::vector<uint32_t>& positions) {
  std::vector<uint8_t> record = EscapeRecordOf(65);
  EscapeAppend(record, 1);
  EscapeAppend(record, count1);
  EscapeAppend(record, count2);
  for (uint32_t position : positions) EscapeAppend(record, position);
  // The record's last four bytes carry no value.
  EscapeAppend(record, 0);
  EscapeSend(dc, record, nullptr, 0);
}

}  // namespace

bool EscapeHandshake(HDC dc) {
  uint8_t answer[16] = {};
  // ExtEscape returns zero for an escape the driver does not implement and a negative number on an
  // error, so both count as no answer.
  if (EscapeSend(dc, EscapeRecordOf(0), answer, sizeof answer) <= 0) return false;
  // The driver has to give the signature back in reverse byte order.
  for (int i = 0; i < 16; ++i)
    if (answer[i] != print::kEscapeSignature[15 - i]) return false;
  return true;
}

bool QueryCutCapability(HDC dc, uint32_t& most1, uint32_t& most2) {
  std::vector<uint8_t> record = EscapeRecordOf(64);
  EscapeAppend(record, 1);
  uint32_t answer[4] = {};
  // On failure most1 and most2 keep the values the caller gave them.
  if (EscapeSend(dc, record, answer, sizeof answer) <= 0) return false;
  most1 = answer[2];
  most2 = answer[3];
  return true;
}

void ClearCuts(HDC dc) {
  uint32_t most1 = 0, most2 = 0;
  if (!EscapeHandshake(dc) || !QueryCutCapability(dc, most1, most2)) return;
  EscapeSendCutRecord(dc, 0, 0, {});
}

void SendCuts(HDC dc, const CCutPiece& cuts, double offset) {
  uint32_t most1 = 0, most2 = 0;
  if (!EscapeHandshake(dc) || !QueryCutCapability(dc, most1, most2)) return;
  const uint32_t n = uint32_t(cuts.marks.size());
  // With more marks than the printer can make in that direction no record is sent at all, rather
  // than a shortened list.
  if ((cuts.kind == 1 && n > most1) || (cuts.kind == 2 && n > most2)) return;
  std::vector<uint32_t> positions;
  // Inches become whole units of 1/25400 inch, that is micrometres: a mark at 2.0 with an offset
  // of 0.5 gives 63500.
  for (float mark : cuts.marks) positions.push_back(uint32_t(std::lround((double(mark) + offset) * 25400.0)));
  EscapeSendCutRecord(dc, cuts.kind == 1 ? n : 0, cuts.kind == 2 ? n : 0, positions);
}

void SendBackprint(HDC dc, const CString& text) {
  if (!EscapeHandshake(dc)) return;
  uint8_t answer[4] = {};
  if (EscapeSend(dc, EscapeRecordOf(48), answer, sizeof answer) <= 0) return;
  std::vector<uint8_t> record = EscapeRecordOf(49);
  if (!text.IsEmpty()) {
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      const size_t at = record.size();
      record.resize(at + size_t(bytes));
      WideCharToMultiByte(CP_ACP, 0, text.GetString(), text.GetLength(),
                          reinterpret_cast<LPSTR>(record.data() + at), bytes, nullptr, nullptr);
    }
  }
  // The conversion above was given an explicit length and so wrote no terminator. This byte ends
  // the text, and for an empty text it is the only payload.
  record.push_back(0);
  EscapeSend(dc, record, nullptr, 0);
}
