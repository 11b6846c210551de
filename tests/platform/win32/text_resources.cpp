/*
 * Checks how strings, binary resources and version information are found in tables registered for
 * a module. A global registrar gives the test program its own tables before the tests run; some
 * tests register more, for the program or another library, and take them away with the token they
 * got. That cleanup matters, as do the restored thread locale and current resource module, because
 * the tests share one process and reuse the same ids.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/cstring.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

const unsigned char kDesign[] = {0xD0, 0xCF, 0x11, 0xE0, 0x00, 0x01};
// Registered below with length 5, without the terminating zero, so readers must go by the
// resource's size.
const char kNotes[] = "notes";

// This test program's own tables, found as the main program's.
ResourceTableRegistrar g_resources(
    {{1, u"One"}, {17, u"Seventeen \u20AC"}, {100, u"Generic Bitmap"}, {31, u""}},
    {{RT_RCDATA, MAKEINTRESOURCE(101), kDesign, sizeof kDesign}, {u"Design", u"Default", kNotes, 5}});

// A failed load returns 0 and so gives an empty string; callers compare with u"" to show that an
// id is not found.
std::u16string Load(HINSTANCE module, UINT id) {
  WCHAR buffer[64];
  int n = LoadStringW(module, id, buffer, 64);
  return std::u16string(buffer, (size_t)n);
}

TEST(TextResources, LoadStringFromTheProgramsTable) {
  EXPECT_EQ(Load(nullptr, 1), u"One");
  EXPECT_EQ(Load(nullptr, 17), u"Seventeen \u20AC");

  // Room for two characters and the terminator: the text is cut to fit, and the return value
  // counts what was copied.
  WCHAR small[3];
  EXPECT_EQ(LoadStringW(nullptr, 17, small, 3), 2);
  EXPECT_EQ(std::u16string(small), u"Se");

  // With a buffer size of 0 nothing is copied: the function stores a pointer to the text itself
  // and returns its length. The length, not a terminator, marks the end, so the string is built
  // from exactly 14 characters.
  const char16_t* text = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, 100, (LPWSTR)&text, 0), 14);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 14), u"Generic Bitmap");

  // Ten characters and one byte for the euro sign, 0x80 in Windows-1252; UTF-8 would need three
  // bytes for it.
  char narrow[32];
  EXPECT_EQ(LoadStringA(nullptr, 17, narrow, 32), 11);
  EXPECT_STREQ(narrow, "Seventeen \x80");

  // Id 31 is registered with an empty text and still counts as missing, just like the ids that
  // were never registered.
  for (UINT missing : {2u, 31u, 5000u}) {
    SetLastError(0);
    EXPECT_EQ(LoadStringW(nullptr, missing, small, 3), 0) << missing;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND) << missing;
  }

  CString s;
  EXPECT_TRUE(s.LoadString(17));
  EXPECT_EQ(s.GetStdString(), u"Seventeen \u20AC");
  EXPECT_FALSE(s.LoadString(2));
  // MAKEINTRESOURCE puts the id in the pointer value, and the constructor loads that string
  // instead of reading through the pointer.
  EXPECT_EQ(CString(MAKEINTRESOURCE(100)).GetStdString(), u"Generic Bitmap");
  CStringA a;
  EXPECT_TRUE(a.LoadString(1));
  EXPECT_EQ(a.GetStdString(), "One");
}

TEST(TextResources, BinaryResourcesByNumberAndName) {
  // "#101" is the text form of the number 101 and must find the same resource.
  for (LPCWSTR name : {(LPCWSTR)MAKEINTRESOURCE(101), (LPCWSTR)u"#101"}) {
    HRSRC r = FindResourceW(nullptr, name, RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), sizeof kDesign);
    const void* data = LockResource(LoadResource(nullptr, r));
    EXPECT_EQ(std::memcmp(data, kDesign, sizeof kDesign), 0);
  }
  // Names and string types compare without regard to case.
  HRSRC named = FindResourceW(nullptr, u"DEFAULT", u"design");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(
      std::string((const char*)LockResource(LoadResource(nullptr, named)), SizeofResource(nullptr, named)),
      "notes");

  // The error tells which step failed: 102 is an unknown name under a known type, while 101 exists
  // but no bitmap type does.
  struct Missing {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } missing[] = {{MAKEINTRESOURCE(102), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
                 {MAKEINTRESOURCE(101), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
                 {u"Other", u"Design", ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const auto& m : missing) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, m.name, m.type), nullptr);
    EXPECT_EQ(GetLastError(), m.error);
  }
}

TEST(TextResources, ModuleHandlesInEveryForm) {
  // The loader's handle of the program, its load address and any address inside it name it alike.
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(g_resources.Module(), GetModuleHandleW(nullptr));
  // The forms include addresses in code (`Load`) and in data (`g_resources`); each must lead to
  // the same tables.
  HMODULE forms[] = {self,
                     GetModuleHandleW(nullptr),
                     win32::ModuleFromAddress((const void*)&Load),
                     ResourceModuleFromAddress(nullptr),
                     ResourceModuleFromAddress((const void*)&Load),
                     (HMODULE)&g_resources,
                     g_resources.Module()};
  for (HMODULE module : forms) {
    EXPECT_EQ(Load(module, 1), u"One") << module;
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCE(101), RT_RCDATA), nullptr) << module;
  }
  dlclose(self);

  // A library loaded at run time: its loader handle and addresses inside it meet too.
  HMODULE libm = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(libm, nullptr);
  void* cosine = dlsym(libm, "cos");
  ASSERT_NE(cosine, nullptr);
  const StringTableEntry table[] = {{5, u"Five"}};
  // Registered under the loader's handle but looked up by an address in the library, so both must
  // resolve to one module. The program's own lookup must not see id 5.
  uintptr_t token = RegisterModuleResources(libm, table, 1, nullptr, 0);
  EXPECT_EQ(Load(win32::ModuleFromAddress(cosine), 5), u"Five");
  EXPECT_EQ(Load(ResourceModuleFromAddress(cosine), 5), u"Five");
  EXPECT_EQ(Load(nullptr, 5), u"");
  // The tables go first, while the module they belong to is still loaded.
  UnregisterModuleResources(token);
  FreeLibrary(libm);
}

// `param` carries the address of the caller's vector; returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  ((std::vector<WORD>*)param)->push_back(language);
  return TRUE;
}

TEST(TextResources, TablesStayWithTheirModuleAndLanguage) {
  // Another module (the C library) gets tables of its own in two languages.
  HMODULE other = win32::ModuleFromAddress((const void*)&std::strlen);
  // If both were one module, the checks below could not tell their tables apart.
  ASSERT_NE(other, ResourceModuleFromAddress(nullptr));
  const StringTableEntry german[] = {{1, u"Eins"}, {200, u"Zweihundert"}};
  const StringTableEntry english[] = {{200, u"Two hundred"}};
  uintptr_t de =
      RegisterModuleResources(other, german, 2, nullptr, 0, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT));
  uintptr_t en =
      RegisterModuleResources(other, english, 1, nullptr, 0, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

  EXPECT_EQ(Load(nullptr, 1), u"One");
  EXPECT_EQ(Load(nullptr, 200), u"");
  // Only the German table has id 1, and it is found before this test sets any thread locale.
  EXPECT_EQ(Load(other, 1), u"Eins");

  // The thread locale chooses between the two texts for id 200. It outlives the test, so the old
  // value is put back.
  LCID saved = GetThreadLocale();
  SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), SORT_DEFAULT));
  EXPECT_EQ(Load(other, 200), u"Zweihundert");
  SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
  EXPECT_EQ(Load(other, 200), u"Two hundred");
  SetThreadLocale(saved);

  // Block 13 holds ids 192..207.
  EXPECT_NE(FindResourceExW(other, RT_STRING, MAKEINTRESOURCE(13), MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT)),
            nullptr);
  // Strings are grouped in blocks of 16, numbered id / 16 + 1: id 200 falls in block 13 and id 1
  // in block 1. The English table has only id 200, so block 1 exists but not in that language.
  SetLastError(0);
  EXPECT_EQ(
      FindResourceExW(other, RT_STRING, MAKEINTRESOURCE(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
      nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_LANG_NOT_FOUND);
  std::vector<WORD> languages;
  EXPECT_TRUE(
      EnumResourceLanguagesW(other, RT_STRING, MAKEINTRESOURCE(13), CollectLanguage, (LONG_PTR)&languages));
  EXPECT_EQ(languages.size(), 2u);

  UnregisterModuleResources(de);
  UnregisterModuleResources(en);
  // A module named explicitly does not fall back to the program, which still has its own id 1.
  EXPECT_EQ(Load(other, 1), u"");
  EXPECT_EQ(Load(nullptr, 1), u"One");
}

TEST(TextResources, CurrentResourceModule) {
  HMODULE saved = GetResourceModule();
  EXPECT_EQ(saved, GetModuleHandleW(nullptr));
  HMODULE other = ResourceModuleFromAddress((const void*)&std::strlen);
  const StringTableEntry table[] = {{1, u"Other one"}};
  uintptr_t token = RegisterModuleResources(other, table, 1, nullptr, 0);
  // From here CString looks in this module first and then in the program; the null set below ends
  // that.
  SetResourceModule(other);
  CString s;
  EXPECT_TRUE(s.LoadString(1));
  EXPECT_EQ(s.GetStdString(), u"Other one");
  // What the current module lacks comes from the program.
  EXPECT_TRUE(s.LoadString(17));
  EXPECT_EQ(s.GetStdString(), u"Seventeen \u20AC");
  SetResourceModule(nullptr);
  EXPECT_EQ(GetResourceModule(), saved);

  // Without one set, code asks its own module first: here, code "inside" the C library.
  int length = 0;
  const char16_t* text = win32::FindStringResource(1, (const void*)&std::strlen, length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, (size_t)length), u"Other one");
  text = win32::FindStringResource(1, (const void*)&Load, length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, (size_t)length), u"One");
  text = win32::FindStringResource(17, (const void*)&std::strlen, length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, (size_t)length), u"Seventeen \u20AC");
  EXPECT_EQ(win32::FindStringResource(2, (const void*)&std::strlen, length), nullptr);
  UnregisterModuleResources(token);
}

}  // namespace

namespace {

// Joins two bytes, low one first, so the offset needs no alignment: 0xBD, 0x04 gives 0x04BD. The
// byte at `at` + 1 must exist.
WORD WordAt(const std::vector<BYTE>& b, size_t at) { return (WORD)(b[at] | b[at + 1] << 8); }

TEST(TextResources, VersionResourceLayout) {
  VS_FIXEDFILEINFO fixed{};
  std::vector<BYTE> b = win32::BuildVersionResource(fixed, {{0x0409, 0x04E4, {}}});
  ASSERT_EQ(b.size(), 220u);
  // A node is three words (length, value length, type), a zero-terminated UTF-16 key, padding to 4
  // bytes, then value and children. The root's 6 + 32 bytes pad to 40, and 52 bytes of fixed info
  // lead to 92. "Translation" starts at 184; 6 + 24 pads to 32, so its value lies at 216 and ends
  // at 220, the total size.
  struct Node {
    size_t at;
    WORD length, valueLength, type;
    const char16_t* key;
  } nodes[] = {{0, 220, 52, 0, u"VS_VERSION_INFO"},
               {92, 60, 0, 1, u"StringFileInfo"},
               {128, 24, 0, 1, u"040904E4"},
               {152, 68, 0, 1, u"VarFileInfo"},
               {184, 36, 4, 0, u"Translation"}};
  for (const auto& n : nodes) {
    EXPECT_EQ(WordAt(b, n.at), n.length) << n.at;
    EXPECT_EQ(WordAt(b, n.at + 2), n.valueLength) << n.at;
    EXPECT_EQ(WordAt(b, n.at + 4), n.type) << n.at;
    std::u16string key;
    for (size_t i = n.at + 6; WordAt(b, i); i += 2) key.push_back((char16_t)WordAt(b, i));
    EXPECT_EQ(key, n.key);
  }
  // `fixed` was passed in zeroed, so the signature comes from the builder.
  EXPECT_EQ(WordAt(b, 40), 0x04BD);  // VS_FFI_SIGNATURE, little-endian
  EXPECT_EQ(WordAt(b, 42), 0xFEEF);
  EXPECT_EQ(WordAt(b, 216), 0x0409);
  EXPECT_EQ(WordAt(b, 218), 0x04E4);
}

TEST(TextResources, VersionInfoOfTheProgramsFile) {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwFileVersionMS = 0x00040002;
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileFlags = VS_FF_PRIVATEBUILD;
  // The entry below is given only a pointer and a size, so the bytes must stay in place while it
  // is registered; static storage ensures that.
  static const std::vector<BYTE> bytes = win32::BuildVersionResource(
      fixed, {{0x0409, 1252, {{u"ProductVersion", u"4.2.1.3"}, {u"BuildUser", u"lab"}}}});
  const BinaryResourceEntry entry{RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), bytes.data(), bytes.size()};
  uintptr_t token = RegisterModuleResources(nullptr, nullptr, 0, &entry, 1);

  WCHAR path[4096];
  DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  ASSERT_GT(n, 0u);
  std::u16string fileName(path, n);
  fileName = fileName.substr(fileName.find_last_of(u"/\\") + 1);
  // The full path and the bare file name must both lead to the program's registered resource.
  for (const std::u16string& name : {std::u16string(path, n), fileName}) {
    // Starts at 7 so that the check for 0 proves the call wrote to it.
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW(name.c_str(), &handle), bytes.size());
    EXPECT_EQ(handle, 0u);
  }
  // The queries below return pointers into this block, so it must outlive `info`, `pairs` and
  // `text`.
  std::vector<BYTE> block(bytes.size());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, (DWORD)block.size(), block.data()));

  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", (LPVOID*)&info, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(info->dwFileVersionMS, 0x00040002u);
  EXPECT_TRUE(info->dwFileFlags & VS_FF_PRIVATEBUILD);

  WORD* pairs = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", (LPVOID*)&pairs, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(pairs[0], 0x0409);
  EXPECT_EQ(pairs[1], 1252);

  // The table key is language 0409 and code page 1252 in hexadecimal, 04E4. Key names match
  // without regard to case.
  const char16_t* text = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040904E4\\productversion", (LPVOID*)&text, &length));
  EXPECT_EQ(std::u16string(text), u"4.2.1.3");
  EXPECT_EQ(length, 8u);
  ASSERT_TRUE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040904E4\\BuildUser", (LPVOID*)&text, &length));
  EXPECT_EQ(std::u16string(text), u"lab");
  EXPECT_FALSE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040704E4\\ProductVersion", (LPVOID*)&text, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904E4\\Missing", (LPVOID*)&text, &length));

  UnregisterModuleResources(token);
  // The same path now gives 0: the information came from the registered table, not from the file.
  EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"/no/such/file", nullptr), 0u);
}

}  // namespace
