/*
 * Runs a registration script against HKEY_CLASSES_ROOT and reads the result back through the
 * registry calls. The same script and replacement map serve both directions: the last argument of
 * UpdateRegistryFromScript is true to register and false to unregister. The lookup helpers turn a
 * failed open or query into a marker text or false, so a missing key shows up as a plain mismatch.
 * The tests share the real key tree, so what one leaves behind is visible to the next.
 */
#include <gtest/gtest.h>

#include "com/com.h"
#include "registry/registry.h"

namespace {

// Names between percent signs are replaced from kMap before they become keys or values, so each
// one used here needs an entry there.
const char16_t kScript[] =
    uR"(HKEY_CLASSES_ROOT
{
	%PROGID% = s '%NAME%'
	{
		CLSID = s '%CLSID%'
	}
	NoRemove CLSID
	{
		ForceRemove %CLSID% = s '%NAME%'
		{
			ProgID = s '%PROGID%'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
				val Count = d '0x10'
			}
			TypeLib = s '%LIBID%'
			Programmable
		}
	}
}
)";

const std::map<std::u16string, std::u16string> kMap = {
    {u"PROGID", u"Test.Scripted"},
    {u"NAME", u"It's scripted"},
    {u"CLSID", u"{0A11BEEF-0000-4000-8000-0000000000A0}"},
    {u"LIBID", u"{0A11BEEF-0000-4000-8000-0000000000A1}"},
    {u"MODULE", u"/opt/velmora/scripted.so"},
};

// A null name reads the key's default value. The bracketed marker texts tell a missing key from a
// missing value.
std::u16string Value(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  BYTE buf[512];
  DWORD cb = sizeof buf, type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, buf, &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return u"<no value>";
  if (type == REG_DWORD) {
    DWORD d;
    std::memcpy(&d, buf, 4);
    std::string text = "dword " + std::to_string(d);
    return std::u16string(text.begin(), text.end());
  }
  // cb counts bytes and includes the terminator: "Apartment" is stored as 20 bytes, and 20 / 2 - 1
  // gives its 9 characters.
  return std::u16string(reinterpret_cast<const char16_t*>(buf), cb / 2 - 1);
}

bool Exists(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(RegistryScript, RegistersAndUnregisters) {
  const std::u16string cls = u"CLSID\\{0A11BEEF-0000-4000-8000-0000000000A0}";
  // A leftover below the class key goes (ForceRemove); a neighbour class stays.
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, (cls + u"\\Stale").c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &k, nullptr));
  RegCloseKey(k);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{Neighbour}", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &k, nullptr));
  RegCloseKey(k);

  ASSERT_EQ(S_OK, velmora::com::UpdateRegistryFromScript(kScript, kMap, true));
  EXPECT_EQ(u"It's scripted", Value(u"Test.Scripted"));
  EXPECT_EQ(u"{0A11BEEF-0000-4000-8000-0000000000A0}", Value(u"Test.Scripted\\CLSID"));
  EXPECT_EQ(u"It's scripted", Value(cls));
  EXPECT_EQ(u"/opt/velmora/scripted.so", Value(cls + u"\\InprocServer32"));
  EXPECT_EQ(u"Apartment", Value(cls + u"\\InprocServer32", u"ThreadingModel"));
  // The script writes the number as '0x10', so this shows that the prefix is read as hexadecimal:
  // 16, not 10.
  EXPECT_EQ(u"dword 16", Value(cls + u"\\InprocServer32", u"Count"));
  EXPECT_TRUE(Exists(cls + u"\\Programmable"));
  EXPECT_FALSE(Exists(cls + u"\\Stale"));
  CLSID clsid;
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"Test.Scripted", &clsid));

  // Unregistering needs the same map, since the keys to delete are themselves named by
  // replacements.
  ASSERT_EQ(S_OK, velmora::com::UpdateRegistryFromScript(kScript, kMap, false));
  EXPECT_FALSE(Exists(cls));
  EXPECT_FALSE(Exists(u"Test.Scripted"));
  // NoRemove protects the shared CLSID key, which holds other classes too.
  EXPECT_TRUE(Exists(u"CLSID"));
  EXPECT_TRUE(Exists(u"CLSID\\{Neighbour}"));
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{Neighbour}");
}

TEST(RegistryScript, BadScriptsAreRefused) {
  // In order: an unclosed quote, an unknown root, an unknown value type, a name missing from the
  // map, an unclosed brace, and a val without a name.
  for (const char16_t* bad : {u"HKCR { Key = s 'unterminated }", u"HKXX { Key }", u"HKCR { Key = q 'x' }",
                              u"HKCR { Key = s '%UNKNOWN%' }", u"HKCR { Key { }", u"HKCR { val = s 'x' }"}) {
    SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
    EXPECT_EQ(DISP_E_EXCEPTION, velmora::com::UpdateRegistryFromScript(bad, kMap, true));
  }
  HKEY k;
  // Several of the scripts name Key before they go wrong, so a refused script must leave nothing
  // half written.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Key", 0, KEY_READ, &k));
}

}  // namespace
