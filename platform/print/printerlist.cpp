/*
 * Builds the printer list from the CUPS destinations plus the printers registered by tests, and
 * packs one printer's options into a flat binary record. CUPS text is converted from UTF-8 to
 * UTF-16 on the way in, and DeviceModeOf later looks the settings up among those converted
 * options. The test printers are the only shared state, and each access to them holds
 * g_testPrintersLock.
 */
#include "print/printerlist.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace print {
namespace {

std::mutex g_testPrintersLock;
// Returns the list itself, not a copy, so the caller must hold g_testPrintersLock while using it.
std::vector<PrinterInfo>& TestPrinters() {
  static std::vector<PrinterInfo> printers;
  return printers;
}

std::u16string FromUtf8(const char* text) {
  std::u16string out;
  if (!text) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t c = *s++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Strips the length bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F leaves
    // 2; the two following bytes then bring it to 0x20AC.
    if (extra) c &= 0x3F >> extra;
    // The closing zero is no continuation byte, so a sequence cut short ends here without reading
    // past the text.
    for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = c << 6 | (*s++ & 0x3F);
    if (c >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 becomes D83D DE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// The result points into the printer's options and is valid only while they stay unchanged; null
// means the option is absent.
const std::u16string* Option(const PrinterInfo& printer, const char16_t* name) {
  for (const auto& [key, value] : printer.options)
    if (key == name) return &value;
  return nullptr;
}

}  // namespace

std::vector<PrinterInfo> EnumPrinters() {
  std::vector<PrinterInfo> printers;
  cups_dest_t* dests = nullptr;
  // Without a server this answers no destinations (and never blocks for long).
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& dest = dests[i];
    // Instances are saved option sets for a queue that is listed anyway, so they are left out.
    if (dest.instance) continue;
    PrinterInfo info;
    info.name = FromUtf8(dest.name);
    info.isDefault = dest.is_default != 0;
    info.location = FromUtf8(cupsGetOption("printer-location", dest.num_options, dest.options));
    info.model = FromUtf8(cupsGetOption("printer-make-and-model", dest.num_options, dest.options));
    for (int o = 0; o < dest.num_options; ++o)
      info.options.emplace_back(FromUtf8(dest.options[o].name), FromUtf8(dest.options[o].value));
    printers.push_back(std::move(info));
  }
  cupsFreeDests(count, dests);
  // Taken only after the server calls, so a slow server doesn't hold up the test functions.
  std::lock_guard<std::mutex> lock(g_testPrintersLock);
  printers.insert(printers.end(), TestPrinters().begin(), TestPrinters().end());
  return printers;
}

std::vector<uint8_t> DeviceModeOf(const PrinterInfo& printer) {
  DeviceMode mode;
  // At most 31 units are copied, which leaves the zero that ends the 32-unit field.
  const size_t nameLength = std::min<size_t>(printer.name.size(), 31);
  std::copy_n(printer.name.begin(), nameLength, mode.deviceName);
  if (const auto* value = Option(printer, u"orientation-requested"))
    mode.orientation = *value == u"4" ? 2 : 1;
  if (const auto* value = Option(printer, u"copies")) {
    int copies = 0;
    // Characters other than digits are skipped. Growth stops once the number reaches 10000, so it
    // can't overflow, and the clamp turns an empty text or 0 into 1.
    for (char16_t c : *value)
      if (c >= u'0' && c <= u'9' && copies < 10000) copies = copies * 10 + (c - u'0');
    mode.copies = int16_t(std::clamp(copies, 1, 9999));
  }
  if (const auto* value = Option(printer, u"print-color-mode")) mode.color = *value == u"monochrome" ? 1 : 2;
  if (const auto* value = Option(printer, u"sides"))
    mode.duplex = *value == u"two-sided-long-edge" ? 2 : *value == u"two-sided-short-edge" ? 3 : 1;
  std::u16string extra;
  for (const auto& [key, value] : printer.options) {
    extra += key + u"=" + value;
    extra.push_back(0);
  }
  extra.push_back(0);
  // Keeps the whole record within 65535 bytes, so the length fits driverExtra, and rounds down to
  // an even count so that no UTF-16 unit is split.
  const size_t extraBytes = std::min<size_t>(extra.size() * 2, 0xFFFF - sizeof(DeviceMode)) & ~size_t(1);
  mode.driverExtra = uint16_t(extraBytes);
  std::vector<uint8_t> block(sizeof(DeviceMode) + extraBytes);
  std::memcpy(block.data(), &mode, sizeof(DeviceMode));
  std::memcpy(block.data() + sizeof(DeviceMode), extra.data(), extraBytes);
  return block;
}

void AddTestPrinter(const PrinterInfo& printer) {
  std::lock_guard<std::mutex> lock(g_testPrintersLock);
  TestPrinters().push_back(printer);
}

void ClearTestPrinters() {
  std::lock_guard<std::mutex> lock(g_testPrintersLock);
  TestPrinters().clear();
}

}  // namespace print
