// The printers the print system offers, each with a device-mode record of its settings. The
// list comes from the CUPS server; where no server answers it is empty. Tests add printers of
// their own, which are listed after the server's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace print {

struct PrinterInfo {
  std::u16string name;
  bool isDefault = false;
  std::u16string location;
  std::u16string model;
  // The printer's options as the print system names them ("media", "sides", ...).
  std::vector<std::pair<std::u16string, std::u16string>> options;
};

// The fixed part of a device-mode record; the printer's options follow it as the private part,
// "name=value" texts each ending in a 0, the list ending in one more.
#pragma pack(push, 2)
struct DeviceMode {
  uint16_t size = sizeof(DeviceMode);
  uint16_t driverExtra = 0;
  char16_t deviceName[32] = {};
  int16_t orientation = 1;  // 1 portrait, 2 landscape
  int16_t copies = 1;
  int16_t color = 2;   // 1 monochrome, 2 colour
  int16_t duplex = 1;  // 1 simplex, 2 long edge, 3 short edge
};
#pragma pack(pop)

std::vector<PrinterInfo> EnumPrinters();
// The whole record: the fixed part and the private part, size + driverExtra bytes.
std::vector<uint8_t> DeviceModeOf(const PrinterInfo& printer);

void AddTestPrinter(const PrinterInfo& printer);
void ClearTestPrinters();

}  // namespace print
