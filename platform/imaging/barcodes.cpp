/*
 * Turns text into the element widths of five linear barcode symbologies. EncodeLinearBarcode picks
 * the encoder and, for the two Code 39 forms, first reduces the text to characters of the Code 39
 * table; the other encoders check their own input. Each looks its characters up in a pattern table
 * and appends widths that alternate between bar and space, so an element's position alone tells
 * which it is. An empty vector is the one sign of failure.
 */
#include "imaging/barcodes.h"

#include <array>
#include <string_view>

namespace yvoImage {

namespace {

// Wide elements are three modules, narrow ones one.
constexpr uint8_t kBarcodeWide = 3;

// Nine elements per character, 1 for wide.
constexpr std::string_view kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
// The order matches kCode39Chars, position for position. Each pattern has three wide elements,
// which makes a character 3 * 3 + 6 = 15 modules wide.
constexpr const char* kCode39Patterns[] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101",
    "100100100", "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
    "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
    "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010010100",
    "010101000", "010100010", "010001010", "000101010"};

// Full ASCII as pairs of plain Code 39 characters.
std::string BarcodeExtend39(char16_t c) {
  // An empty string means the character cannot be encoded. The order of the tests matters: '-' and
  // '.' also lie in the range '!' to '/', and must be taken as themselves before that range maps
  // to pairs.
  if (c >= 128) return {};
  if (c == 0) return "%U";
  if (c >= 1 && c <= 26) return std::string("$") + char('A' + c - 1);
  if (c >= 27 && c <= 31) return std::string("%") + char('A' + c - 27);
  if (c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
    return std::string(1, char(c));
  // For example '$' is 3 places after '!' and becomes "/D"; '*' becomes "/J", so the start and
  // stop character never comes from the text.
  if (c >= '!' && c <= '/') return std::string("/") + char('A' + c - '!');
  if (c == ':') return "/Z";
  if (c >= ';' && c <= '?') return std::string("%") + char('F' + c - ';');
  if (c == '@') return "%V";
  if (c >= '[' && c <= '_') return std::string("%") + char('K' + c - '[');
  if (c == '`') return "%W";
  if (c >= 'a' && c <= 'z') return std::string("+") + char('A' + c - 'a');
  if (c >= '{' && c <= '~') return std::string("%") + char('P' + c - '{');
  return "%T";  // DEL
}

// Shared by Code 39 and Codabar, whose patterns mark wide elements with '1'.
void BarcodeAddWide(std::vector<uint8_t>& modules, const char* pattern) {
  for (const char* p = pattern; *p; ++p) modules.push_back(*p == '1' ? kBarcodeWide : 1);
}

std::vector<uint8_t> BarcodeCode39(const std::string& plain) {
  std::vector<uint8_t> modules;
  auto add = [&](char c) {
    // The index is used unchecked, so callers must pass only characters of kCode39Chars. Plain
    // text is filtered beforehand, and the extended pairs consist of table characters.
    const size_t index = kCode39Chars.find(c);
    BarcodeAddWide(modules, kCode39Patterns[index]);
    modules.push_back(1);  // the gap between characters
  };
  add('*');
  for (char c : plain) add(c);
  add('*');
  // The gap after the stop character is dropped so that the code ends on a bar. "1" gives three
  // characters of 9 elements and two gaps, 29 elements in all.
  modules.pop_back();
  return modules;
}

// Bar and space widths of the 106 symbols and the stop.
constexpr const char* kCode128Patterns[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// Symbol numbers are indexes into kCode128Patterns; the stop is its last entry and the only one
// with seven elements, which ends the code on a bar.
constexpr int kCode128StartB = 104;
constexpr int kCode128Stop = 106;

// Code set B throughout: every printable ASCII character.
std::vector<uint8_t> BarcodeCode128(const std::u16string& text) {
  std::vector<int> symbols{kCode128StartB};
  for (char16_t c : text) {
    // Code set B numbers its characters from the space, so 'A' (65) becomes symbol 33. Code 127 is
    // accepted too, as symbol 95.
    if (c < 32 || c > 127) return {};
    symbols.push_back(int(c) - 32);
  }
  // The check symbol is the start value plus each symbol times its position, modulo 103. For "A"
  // that is 104 + 33 * 1 = 137, which leaves 34. It must be computed before the check and stop
  // symbols are appended.
  int check = symbols[0];
  for (size_t i = 1; i < symbols.size(); ++i) check += symbols[i] * int(i);
  symbols.push_back(check % 103);
  symbols.push_back(kCode128Stop);
  std::vector<uint8_t> modules;
  for (int symbol : symbols)
    for (const char* p = kCode128Patterns[symbol]; *p; ++p) modules.push_back(uint8_t(*p - '0'));
  return modules;
}

// Indexed by digit; each pattern has two wide elements out of five.
constexpr const char* kInterleavedPatterns[] = {"00110", "10001", "01001", "11000", "00101",
                                                "10100", "01100", "00011", "10010", "01010"};

std::vector<uint8_t> BarcodeInterleaved(const std::u16string& text) {
  std::string digits;
  for (char16_t c : text) {
    if (c < '0' || c > '9') return {};
    digits.push_back(char(c));
  }
  if (digits.empty()) return {};
  // Digits are encoded in pairs, and the loop below reads digits[i + 1] without a check. "123"
  // becomes "0123".
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  // The start is four narrow elements; the wide, narrow, narrow of the stop is appended after the
  // last pair.
  std::vector<uint8_t> modules{1, 1, 1, 1};
  for (size_t i = 0; i < digits.size(); i += 2) {
    const char* bars = kInterleavedPatterns[digits[i] - '0'];
    const char* spaces = kInterleavedPatterns[digits[i + 1] - '0'];
    // The first digit of a pair goes into the bars and the second into the spaces between them.
    // The pair "01" (00110 and 10001) gives 1,3, 1,1, 3,1, 3,1, 1,3.
    for (int k = 0; k < 5; ++k) {
      modules.push_back(bars[k] == '1' ? kBarcodeWide : 1);
      modules.push_back(spaces[k] == '1' ? kBarcodeWide : 1);
    }
  }
  modules.insert(modules.end(), {kBarcodeWide, 1, 1});
  return modules;
}

// The guard letters A to D must stay last, from index 16 on, because BarcodeCodabar tells them
// from data by that index.
constexpr std::string_view kCodabarChars = "0123456789-$:/.+ABCD";
constexpr const char* kCodabarPatterns[] = {"0000011", "0000110", "0001001", "1100000", "0010010",
                                            "1000010", "0100001", "0100100", "0110000", "1001000",
                                            "0001100", "0011000", "1000101", "1010001", "1010100",
                                            "0010101", "0011010", "0101001", "0001011", "0001110"};

bool BarcodeCodabarGuard(char16_t c) { return c >= 'A' && c <= 'D'; }

std::vector<uint8_t> BarcodeCodabar(const std::u16string& text) {
  std::u16string full = text;
  // Both ends must be guards for the text to be taken as it stands. "12" becomes "A12A", which
  // gives four characters of 7 elements and three gaps, 31 elements.
  if (full.size() < 2 || !BarcodeCodabarGuard(full.front()) || !BarcodeCodabarGuard(full.back()))
    full = u"A" + full + u"A";
  std::vector<uint8_t> modules;
  for (size_t i = 0; i < full.size(); ++i) {
    const char16_t c = full[i];
    // Codes from 128 up are sorted out before the cast to char, which could otherwise fold them
    // onto a table character.
    const size_t index = c < 128 ? kCodabarChars.find(char(c)) : std::string_view::npos;
    if (index == std::string_view::npos) return {};
    // Start and stop letters only at the ends.
    if (index >= 16 && i != 0 && i + 1 != full.size()) return {};
    BarcodeAddWide(modules, kCodabarPatterns[index]);
    modules.push_back(1);
  }
  modules.pop_back();
  return modules;
}

}  // namespace

std::vector<uint8_t> EncodeLinearBarcode(int32_t symbology, const std::u16string& text) {
  switch (symbology) {
    case kCode39: {
      std::string plain;
      for (char16_t c : text) {
        // '*' is in the table only as start and stop, so it is refused as data. The test against
        // 128 comes first because the cast would turn U+0141 into 'A'.
        if (c >= 128 || c == '*' || kCode39Chars.find(char(c)) == std::string_view::npos) return {};
        plain.push_back(char(c));
      }
      return BarcodeCode39(plain);
    }
    case kCode39Extended: {
      std::string plain;
      for (char16_t c : text) {
        const std::string pair = BarcodeExtend39(c);
        if (pair.empty()) return {};
        plain += pair;
      }
      return BarcodeCode39(plain);
    }
    case kCode128:
      return BarcodeCode128(text);
    case kInterleaved2of5:
      return BarcodeInterleaved(text);
    case kCodabar:
      return BarcodeCodabar(text);
    default:
      return {};
  }
}

}  // namespace yvoImage
