// Loading libraries, symbols and module names of the win32 layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/modules.h"
#include "win32/paths.h"

namespace {

// Checks how the win32 layer finds a module by library name, path, symbol address and null for the
// running program. The first test provokes failures, then loads libm and looks up that one handle
// by several routes before freeing it. The second compares the program's own module name with the
// target of /proc/self/exe. ModuleName turns the returned length into a string for both tests.
// Error codes are read right after the failing call, before another call can replace them.
std::u16string ModuleName(HMODULE module) {
  WCHAR name[4096];
  const DWORD n = GetModuleFileNameW(module, name, 4096);
  return std::u16string(name, n);
}

void MarkerFunction() {}

TEST(Win32Modules, MissingLibraryAndSymbolsGiveTheirCodes) {
  EXPECT_EQ(LoadLibraryW(u"libvelmora_no_such_library.so"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryExW(u"\\nowhere\\Plugin.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  velmora::test::TempDir dir;
  // The file exists but holds no library image, so the code differs from that of a missing
  // library.
  velmora::test::WriteFileBytes(dir / "fake.so", "not a library");
  EXPECT_EQ(LoadLibraryW(win32::FromOsPath((dir / "fake.so").string()).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));

  HMODULE libm = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(libm, nullptr);
  using Cos = double (*)(double);
  auto cosine = reinterpret_cast<Cos>(GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(libm, "velmora_no_such_symbol"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // A name pointer with the small value 12 means an ordinal, so it must be recognised before it is
  // read as text.
  EXPECT_EQ(GetProcAddress(libm, reinterpret_cast<LPCSTR>(uintptr_t(12))), nullptr);  // ordinal
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

  const std::u16string path = ModuleName(libm);
  EXPECT_EQ(std::u16string(win32::PathFileNamePart(path)), u"libm.so.6");
  // The lookup ignores case: the module was loaded as libm.so.6.
  EXPECT_EQ(GetModuleHandleW(u"LIBM.SO.6"), libm);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), libm);
  EXPECT_EQ(win32::ModuleFromAddress(reinterpret_cast<const void*>(cosine)), libm);
  EXPECT_TRUE(FreeLibrary(libm));
}

TEST(Win32Modules, TheExecutableAndItsFileName) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  std::vector<char> exe(4096);
  // readlink writes no terminator, so the string below is built from n.
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  ASSERT_GT(n, 0);
  const std::u16string expected = win32::FromOsPath(std::string(exe.data(), size_t(n)));
  EXPECT_EQ(ModuleName(nullptr), expected);
  EXPECT_EQ(ModuleName(self), expected);
  EXPECT_EQ(win32::ModuleFromAddress(reinterpret_cast<const void*>(&MarkerFunction)), self);
  HMODULE found = nullptr;
  // The name parameter carries an address here, and the reference count stays as it was, so no
  // FreeLibrary follows.
  EXPECT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&MarkerFunction), &found));
  EXPECT_EQ(found, self);

  // A short buffer gets the truncated, terminated name and the full size as answer.
  WCHAR shortName[8];
  // Eight units hold seven characters and the terminator, hence substr(0, 7) below.
  EXPECT_EQ(GetModuleFileNameW(nullptr, shortName, 8), 8u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(shortName), expected.substr(0, 7));
  char narrow[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof narrow), DWORD(n));
}

}  // namespace
