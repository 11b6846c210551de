/*
 * Tests the Win32 registry functions over hives that are kept as text files in
 * RegistryDirectory(). The fixture opens a key named after the running test, and the tests work
 * through the public calls on that handle. Some reach behind those calls: DiscardCachedHives
 * forces a fresh read from disk, SetBeforeRenameHook interrupts a save just before the new file
 * replaces the old one, and fork supplies a second process. The tests that write local_machine.reg
 * themselves remove it again, because a broken hive left there would make later opens under
 * HKEY_LOCAL_MACHINE fail.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "registry/hive.h"
#include "registry/hivestore.h"
#include "support/testsupport.h"

namespace {

using velmora::registry::RegistryDirectory;
using velmora::registry::SetBeforeRenameHook;

// Each test works below its own key of HKCU so tests never see each other's data.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string name = u"Software\\RegTest\\";
    // Test names are C++ identifiers, so widening them one char at a time gives valid UTF-16.
    for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
      name += char16_t(c);
    path_ = name;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key_, nullptr));
  }
  void TearDown() override {
    // Comes first because a test can stop at a failed ASSERT with its hook still installed; a hook
    // that returns false would then make the delete below fail as well.
    SetBeforeRenameHook(nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  DWORD SetDword(HKEY k, LPCWSTR name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  }
  // Returns -1 when the value exists with another type, so a value of the wrong type cannot pass
  // for a successful read. The buffer holds 4 bytes, the size of a DWORD.
  LONG GetDword(HKEY k, LPCWSTR name, DWORD& v) {
    DWORD type = 0, cb = 4;
    LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
    if (rc == ERROR_SUCCESS && type != REG_DWORD) return -1;
    return rc;
  }
  std::u16string path_;
  HKEY key_ = nullptr;
};

// The size is in bytes, not characters: u"default" has 7 units and a zero, which makes 16.
std::vector<BYTE> Bytes(const void* p, size_t n) {
  return std::vector<BYTE>(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
}

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTripThroughTheFile) {
  const char16_t sz[] = u"Gr\u00fc\u00dfe \"100%\" [x]\r\n\U0001F600";
  const char16_t multi[] = u"one\0two\0\0";
  const char16_t oddText[] = u"no terminator";
  DWORD dw = 0xDEADBEEF;
  uint64_t qw = 0x0102030405060708ull;
  BYTE bin[] = {0, 1, 2, 0xFF};
  // The data is deliberately irregular and must come back byte for byte. "Multi" drops 2 bytes
  // because the compiler adds a zero of its own: 10 units are 20 bytes, of which 18 are stored.
  // "UnterminatedSz" is 13 units without a zero, "OddSz" has 3 bytes and so ends in half a unit,
  // "ShortDword" has 2 bytes instead of 4, and "Custom" has a type number outside the named ones
  // used here.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Sz", REG_SZ, Bytes(sz, sizeof sz)},
      {u"Expand", REG_EXPAND_SZ, Bytes(u"%HOME%\\x", 18)},
      {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi - 2)},
      {u"EmptyMulti", REG_MULTI_SZ, Bytes(u"\0", 4)},
      {u"Dword", REG_DWORD, Bytes(&dw, 4)},
      {u"Qword", REG_QWORD, Bytes(&qw, 8)},
      {u"Binary", REG_BINARY, Bytes(bin, sizeof bin)},
      {u"None", REG_NONE, {}},
      {u"UnterminatedSz", REG_SZ, Bytes(oddText, 26)},
      {u"OddSz", REG_SZ, Bytes("abc", 3)},
      {u"ShortDword", REG_DWORD, Bytes(&dw, 2)},
      {u"Custom", 0x1234, Bytes(bin, 2)},
      {u"", REG_SZ, Bytes(u"default", 16)},
      {u"Name with \"quotes\" and %", REG_SZ, Bytes(u"", 2)},
  };
  for (const Case& c : cases)
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())));

  // Brackets, quotes and % also occur in the hive file's own syntax, so this name survives only if
  // the writer escapes what the reader would otherwise take for structure.
  const char16_t oddKey[] = u"[odd] %key \"name\"\t\u00e9";
  HKEY sub;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(key_, oddKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  RegCloseKey(sub);

  velmora::registry::DiscardCachedHives();  // read back from the file, not from memory
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(oddKey), std::u16string(name, cch));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    DWORD type = 99, cb = 0;
    // A null data pointer asks for the type and size alone; the second query below fetches the
    // bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, c.name, nullptr, &type, nullptr, &cb));
    EXPECT_EQ(c.type, type);
    ASSERT_EQ(c.data.size(), cb);
    // The spare byte keeps got.data() non-null for the empty "None" value, since a null pointer
    // would turn the read into another size query. The resize afterwards trims it off again.
    std::vector<BYTE> got(cb + 1);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, c.name, nullptr, &type, got.data(), &cb));
    got.resize(cb);
    EXPECT_EQ(c.data, got);
  }
  // The file is text a person can read.
  std::string text = velmora::test::ReadFileBytes(RegistryDirectory() + "/current_user.reg");
  EXPECT_NE(std::string::npos, text.find("\"Dword\"=dword:deadbeef"));
  EXPECT_NE(std::string::npos, text.find("\"Multi\"=multi_sz:\"one\",\"two\""));
}

TEST_F(RegistryTest, SmallBufferAnswersMoreDataWithTheSizeNeeded) {
  const char16_t text[] = u"twelve chars";
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(key_, u"T", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
  BYTE buf[4] = {0};
  DWORD type = 0, cb = sizeof buf;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key_, u"T", nullptr, &type, buf, &cb));
  // cb went in as 4 and comes back as 26: twelve characters and the zero, two bytes each.
  EXPECT_EQ(sizeof text, cb);
  EXPECT_EQ(DWORD(REG_SZ), type);

  // Two units are just enough for the name "T" and its zero, so the failure comes from the data
  // buffer and not from the name.
  WCHAR name[2];
  DWORD cch = 2, cbData = sizeof buf;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key_, 0, name, &cch, nullptr, &type, buf, &cbData));
  // The length arguments are both input and output, so they are set again before the next call.
  cch = 2;
  cbData = 2;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key_, 0, name, &cch, nullptr, &type, buf, &cbData));
  EXPECT_EQ(sizeof text, cbData);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key_, u"Missing", nullptr, &type, buf, &cb));
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  HKEY sub;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, u"MixedCase\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &sub, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(sub, u"ValueName", 1));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(sub, u"VALUENAME", 2));  // same value
  RegCloseKey(sub);

  DWORD disposition = 0;
  // Both parts of the path differ in case from the first creation. The disposition shows that the
  // existing keys were opened instead of a second pair being made.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, u"MIXEDCASE\\child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &sub, &disposition));
  EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disposition);
  DWORD v = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetDword(sub, u"valuename", v));
  EXPECT_EQ(2u, v);
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(sub, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  // The second write replaced the data but left the name as first spelled; the enumeration below
  // ends after this one value, so no duplicate was added.
  EXPECT_EQ(std::u16string(u"ValueName"), std::u16string(name, cch));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(sub, 1, name, &cch, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(sub);

  cch = 64;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"MixedCase"), std::u16string(name, cch));

  // Letters beyond ASCII fold too.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"Gr\u00f6\u00dfe \u0444\u043e\u0442\u043e \u00e9t\u00e9", 5));
  EXPECT_EQ(ERROR_SUCCESS, GetDword(key_, u"GR\u00d6\u00dfE \u0424\u041e\u0422\u041e \u00c9T\u00c9", v));
  EXPECT_EQ(5u, v);
}

TEST_F(RegistryTest, EnumerationInfoAndDeletion) {
  for (const char16_t* n : {u"b", u"C", u"a"}) {
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, n, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    RegCloseKey(k);
  }
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"z", 1));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"longer name", 1));
  std::u16string order;
  WCHAR name[16];
  DWORD cch = 16;
  // cch is set back to 16 inside the argument because the call overwrites it with the length of
  // the name it found.
  for (DWORD i = 0; RegEnumKeyExW(key_, i, name, &(cch = 16), nullptr, nullptr, nullptr, nullptr) == 0; ++i)
    order += name;
  // Subkeys come in name order without regard to case, not in creation order (b, C, a). Plain code
  // unit order would give "Cab".
  EXPECT_EQ(u"abC", order);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyExW(key_, 3, name, &(cch = 16), nullptr, nullptr, nullptr, nullptr));

  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr,
                                            &values, &maxName, &maxData, nullptr, nullptr));
  EXPECT_EQ(3u, subkeys);
  EXPECT_EQ(1u, maxSub);
  EXPECT_EQ(2u, values);
  // "longer name" has 11 characters; the maximum leaves out the terminating zero, as the 1 for the
  // longest subkey name does.
  EXPECT_EQ(11u, maxName);
  EXPECT_EQ(4u, maxData);

  // A key with subkeys is not deleted by RegDeleteKey, as on Windows.
  HKEY deep;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(key_, u"a\\deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(key_, u"a"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key_, u"A\\DEEP"));
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(deep, u"x", 1));  // the open handle sees its key gone
  RegCloseKey(deep);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key_, u"a"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(key_, u"a"));

  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(key_, u"b\\1\\2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr));
  RegCloseKey(deep);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key_, u"b"));
  HKEY gone;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, u"b\\1", 0, KEY_READ, &gone));
  // "Z" removes the value stored as "z", which is why the next delete finds nothing.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key_, u"Z"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key_, u"z"));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key_, nullptr));  // contents go, the key stays
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, subkeys + values);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"v", 7));
  HKEY readOnly, writeOnly;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &readOnly));
  // KEY_SET_VALUE carries no right to query, so this handle can write the value but not read it
  // back.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_SET_VALUE, &writeOnly));
  DWORD v = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetDword(readOnly, u"v", v));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(readOnly, u"v", 8));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(readOnly, u"v"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetDword(writeOnly, u"v", v));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(writeOnly, u"v", 8));
  HKEY sub;
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegCreateKeyExW(readOnly, u"new", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  RegCloseKey(readOnly);
  RegCloseKey(writeOnly);
  // Closing a handle a second time is answered with an error, so a closed handle has to be
  // recognised as such.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(readOnly));
}

TEST_F(RegistryTest, GetValueChecksTypesAndTerminatesText) {
  // Six bytes are the three letters alone. The call also creates "sub", which did not exist
  // before.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(key_, u"sub", u"s", REG_SZ, u"abc", 6));  // stored without zero
  // The x's cover the place where the terminator belongs; if it were not written, buf would read
  // "abcxx".
  WCHAR buf[8] = {u'x', u'x', u'x', u'x', u'x'};
  DWORD cb = sizeof buf, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(key_, u"sub", u"s", RRF_RT_REG_SZ, &type, buf, &cb));
  // Six stored bytes and two for the zero that RegGetValueW adds.
  EXPECT_EQ(8u, cb);
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(buf));
  DWORD d = 5;
  cb = 4;
  EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, RegGetValueW(key_, u"sub", u"s", RRF_RT_REG_DWORD, nullptr, &d, &cb));
}

// A change made by one process is seen by another as soon as it is made.
TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"counter", 1));
  DWORD v = 0;
  ASSERT_EQ(ERROR_SUCCESS, GetDword(key_, u"counter", v));  // cached here now
  for (DWORD round = 2; round <= 4; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child starts with a copy of the parent's memory, cached hive included. It opens the key
    // again through its path and writes several values, while the parent keeps using its older
    // handle.
    if (pid == 0) {
      HKEY k;
      // Several quick versions, so that a file name, size and time alone could repeat.
      bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS &&
                SetDword(k, u"counter", 0) == ERROR_SUCCESS && SetDword(k, u"counter", 1) == ERROR_SUCCESS &&
                SetDword(k, u"counter", round) == ERROR_SUCCESS &&
                SetDword(k, u"child", round) == ERROR_SUCCESS;
      // _exit ends the child here, without the exit handlers and buffered output it inherited. If
      // it ran on, it would repeat the parent's checks and the TearDown that deletes the key.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting gives the two processes a fixed order: the parent reads after the child has finished
    // its last write.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ERROR_SUCCESS, GetDword(key_, u"counter", v));
    EXPECT_EQ(round, v);
  }
  // The parent's own next change keeps what the child wrote.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"parent", 1));
  // Without the cache, the next read shows what is on disk. Had the parent saved the tree it held
  // before the child's writes, "child" would be missing; 4 is the value from the last round.
  velmora::registry::DiscardCachedHives();
  ASSERT_EQ(ERROR_SUCCESS, GetDword(key_, u"child", v));
  EXPECT_EQ(4u, v);
}

TEST_F(RegistryTest, FailureBeforeRenameLeavesThePreviousHive) {
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"v", 1));
  std::string file = RegistryDirectory() + "/current_user.reg";
  std::string before = velmora::test::ReadFileBytes(file);

  // Returning false makes the save fail at the point where the new file is written but has not yet
  // taken the old one's name.
  SetBeforeRenameHook([](const std::string&) { return false; });
  EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, SetDword(key_, u"v", 2));
  HKEY k;
  EXPECT_EQ(ERROR_REGISTRY_IO_FAILED,
            RegCreateKeyExW(key_, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  SetBeforeRenameHook(nullptr);
  EXPECT_EQ(before, velmora::test::ReadFileBytes(file));
  DWORD v = 0;
  // The failed change must be undone in memory too. If the cached hive kept it, this would read 2,
  // and the next successful save would write it out.
  ASSERT_EQ(ERROR_SUCCESS, GetDword(key_, u"v", v));
  EXPECT_EQ(1u, v);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, u"new", 0, KEY_READ, &k));

  // A writer that dies after writing its new file but before the rename.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The process ends inside the hook, so its new file stays behind without being renamed. The
    // _exit(1) below is reached only if the hook did not run.
    SetBeforeRenameHook([](const std::string&) -> bool { _exit(0); });
    SetDword(key_, u"v", 3);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_EQ(ERROR_SUCCESS, GetDword(key_, u"v", v));
  EXPECT_EQ(1u, v);
  // The next writer succeeds and sweeps the dead writer's file away.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"v", 4));
  // Files still waiting for their rename carry ".new." in their names, so none may be left after a
  // successful save.
  for (const auto& e : std::filesystem::directory_iterator(RegistryDirectory()))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".new.")) << e.path();
}

TEST_F(RegistryTest, CorruptHiveIsReportedAndNotOverwritten) {
  std::string file = RegistryDirectory() + "/local_machine.reg";
  velmora::test::WriteFileBytes(file, "not a hive\n");
  HKEY k;
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &k));
  // Creating a key must not treat an unreadable hive as an empty one, because saving the result
  // would destroy what the file holds.
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, nullptr, 0,
                                                    KEY_ALL_ACCESS, nullptr, &k, nullptr));
  EXPECT_EQ("not a hive\n", velmora::test::ReadFileBytes(file));
  // HivesAreSeparate expects "not found" from HKEY_LOCAL_MACHINE; with this file still in place it
  // would get the corrupt status instead.
  std::filesystem::remove(file);
}

// Windows' limits: key names of 255 units, value names of 16,383, 512 levels of keys. A hive
// file beyond them is corrupt and stays as it is; one at them loads.
TEST_F(RegistryTest, HivesBeyondTheKeyLimitsAreCorruptAndKept) {
  const std::string header = "Velmora registry hive 1\n";
  // Builds one section whose path has the given number of keys: the first is in "[k" and the loop
  // adds the rest, so deep(3) starts with [k\k\k]. The parents have no sections of their own.
  auto deep = [](size_t levels) {
    std::string path = "[k";
    for (size_t i = 1; i < levels; ++i) path += "\\k";
    return path + "]\n\"v\"=dword:00000001\n";
  };
  // Each limit is tested from both sides: 255 and 256 characters for a key name, 512 and 513
  // levels, 16383 and 16384 characters for a value name.
  const struct {
    std::string body;
    bool loads;
  } cases[] = {
      {"[k\\" + std::string(255, 'n') + "]\n", true},
      {"[k\\" + std::string(256, 'n') + "]\n", false},
      {"[k\\" + std::string(255, '%') + "]\n", false},  // undecodable, and far too long
      {"[k\\a%0000b]\n", false},  // no path reaches a name with a zero or a backslash in it
      {"[k\\a%005Cb]\n", false},
      {"[k]\n\"a%0000b\"=dword:00000001\n", false},
      {deep(512), true},
      {deep(513), false},
      {"[k]\n\"" + std::string(16383, 'v') + "\"=dword:00000001\n", true},
      {"[k]\n\"" + std::string(16384, 'v') + "\"=dword:00000001\n", false},
  };
  const std::string file = RegistryDirectory() + "/local_machine.reg";
  for (const auto& c : cases) {
    // The file changes behind the registry's back on every pass, so each open has to notice the
    // new contents and not answer from the previous case.
    velmora::test::WriteFileBytes(file, header + c.body);
    HKEY k = nullptr;
    // Opening the top key "k" is enough to test names far below it, since a fault anywhere in the
    // file makes the whole hive corrupt.
    EXPECT_EQ(c.loads ? LONG(ERROR_SUCCESS) : LONG(ERROR_REGISTRY_CORRUPT),
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"k", 0, KEY_READ, &k))
        << c.body.substr(0, 40);
    if (k) RegCloseKey(k);
    EXPECT_EQ(header + c.body, velmora::test::ReadFileBytes(file));
  }
  std::filesystem::remove(file);
}

TEST_F(RegistryTest, KeysBeyondTheDepthLimitAreNotCreated) {
  std::u16string path;
  // The path ends in a backslash, which adds no level: 3 keys above and 509 here make 512.
  for (int i = 0; i < 509; ++i) path += u"d\\";  // below Software\RegTest\<test>: 512 levels
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(key_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  HKEY deeper = nullptr;
  // "e" would be level 513. Refusing it here matters because a hive that deep would be rejected as
  // corrupt when loaded again.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExW(k, u"e", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr));
  RegCloseKey(k);
  // The hive with the deepest key still loads after the write.
  EXPECT_EQ(ERROR_SUCCESS, SetDword(key_, u"after", 1));
}

// Values are found by name through an index: it follows removals and keeps creation order.
TEST_F(RegistryTest, ValueIndexFollowsRemovalsAndKeepsOrder) {
  for (const char16_t* name : {u"a", u"b", u"c", u"d"})
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, name, name[0]));
  // Removing "b" moves "c" and "d" forward one place. An index that kept the old positions would
  // miss "c" or change the wrong value in the next step.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key_, u"B"));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"C", 7));
  // The name was removed, so this creates a new value, which goes to the end of the order and not
  // back to second place.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, u"b", 8));
  std::vector<std::pair<std::u16string, DWORD>> seen;
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    DWORD chars = 16, value = 0, cb = 4, type = 0;
    if (RegEnumValueW(key_, i, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb) !=
        ERROR_SUCCESS)
      break;
    seen.emplace_back(name, value);
  }
  const std::vector<std::pair<std::u16string, DWORD>> expected = {
      {u"a", 'a'}, {u"c", 7}, {u"d", 'd'}, {u"b", 8}};
  EXPECT_EQ(expected, seen);
}

// Freeing a parsed tree must not take one stack frame per level.
TEST(RegistryHive, VeryDeepTreesAreFreedWithoutRecursion) {
  auto root = std::make_unique<velmora::registry::RegKey>();
  velmora::registry::RegKey* cur = root.get();
  // Add returns the new child, so the loop makes a single chain a million keys deep. With an 8 MB
  // stack, recursive destruction would have about 8 bytes per level, far less than a call needs.
  for (int i = 0; i < 1000000; ++i) cur = cur->Add(u"k");
  root.reset();
  SUCCEED();
}

TEST_F(RegistryTest, HivesAreSeparate) {
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{RegTest}", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &k, nullptr));
  RegCloseKey(k);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"CLSID\\{RegTest}", 0, KEY_READ, &k));
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, u"clsid\\{regtest}", 0, KEY_READ, &k));
  RegCloseKey(k);
  // This key lies outside the fixture's own path, so TearDown would not remove it.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{RegTest}"));
  // An empty name means the key of the handle itself, here a root, and a root cannot be deleted.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CLASSES_ROOT, u""));
}

}  // namespace
