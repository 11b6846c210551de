// The plug-in round trip: registration by regsvr in another process, lookup through the
// component category, creation by class identifier and ProgID, error info from inside the
// plug-in, and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "testwidget.h"
#include "win32/lasterror.h"
#include "win32/modules.h"

namespace {

// Runs the tool through the shell and returns its exit code, or -1 if it did not exit normally.
// Being a separate process, it can pass results to the test only through the registry. Arguments
// go in as they are, so callers quote paths themselves.
int RunRegsvr(const std::string& args) {
  std::string cmd = std::string("'") + REGSVR_PATH + "' " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps a path with spaces as one shell word; the path must not contain a single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
// load it. A handle adds a reference, and without the dlclose the check itself would keep the
// plug-in loaded.
bool PluginLoaded() {
  void* h = dlopen(TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// was absent. A null name reads the key's default value.
std::u16string ReadClassesValue(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  WCHAR buf[1024];
  DWORD cb = sizeof buf, type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
  // The size is in bytes and includes the terminator: "Apartment" takes 20 bytes, and 20 / 2 - 1
  // gives its 9 characters. Values must therefore be stored with their terminating null.
  return std::u16string(buf, cb / 2 - 1);
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<CLSID> ClassesOfCategory(REFCATID catid) {
  std::vector<CLSID> out;
  CComPtr<ICatInformation> info;
  EXPECT_EQ(S_OK, info.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL));
  if (!info) return out;
  CComPtr<IEnumCLSID> classes;
  CATID wanted[] = {catid};
  // A required count of -1 with no list means that classes are not filtered by the categories they
  // require.
  EXPECT_EQ(S_OK, info->EnumClassesOfCategories(1, wanted, ULONG(-1), nullptr, &classes));
  CLSID clsid;
  ULONG fetched = 0;
  while (classes && classes->Next(1, &clsid, &fetched) == S_OK) out.push_back(clsid);
  return out;
}

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  // Runs after failed tests too, so that the next one starts without the class. The exit code is
  // ignored because a test may have unregistered the plug-in already or never registered it.
  void TearDown() override { RunRegsvr("/u " + Quoted(TEST_PLUGIN_PATH)); }
};

TEST_F(PluginTest, RegisteredPluginIsFoundCreatedAndUnloaded) {
  ASSERT_EQ(0, RunRegsvr(Quoted(TEST_PLUGIN_PATH)));

  // The keys regsvr wrote in its own process.
  std::u16string clsidKey = u"CLSID\\" + velmora::com::GuidToString(CLSID_TestWidget);
  EXPECT_EQ(u"Test Widget", ReadClassesValue(clsidKey));
  EXPECT_EQ(Widen(TEST_PLUGIN_PATH), ReadClassesValue(clsidKey + u"\\InprocServer32"));
  EXPECT_EQ(u"Apartment", ReadClassesValue(clsidKey + u"\\InprocServer32", u"ThreadingModel"));
  EXPECT_EQ(u"Velmora.TestWidget.1", ReadClassesValue(clsidKey + u"\\ProgID"));
  EXPECT_EQ(u"Velmora.TestWidget", ReadClassesValue(clsidKey + u"\\VersionIndependentProgID"));
  EXPECT_EQ(velmora::com::GuidToString(CLSID_TestWidget), ReadClassesValue(u"Velmora.TestWidget.1\\CLSID"));
  EXPECT_EQ(u"Velmora.TestWidget.1", ReadClassesValue(u"Velmora.TestWidget\\CurVer"));

  // Found through its category, with the category's description.
  std::vector<CLSID> found = ClassesOfCategory(CATID_TestPlugins);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(CLSID_TestWidget, found[0]);
  CComPtr<ICatInformation> info;
  ASSERT_EQ(S_OK, info.CoCreateInstance(CLSID_StdComponentCategoriesMgr));
  LPWSTR desc = nullptr;
  // The description is allocated for the caller, who frees it with CoTaskMemFree.
  ASSERT_EQ(S_OK, info->GetCategoryDesc(CATID_TestPlugins, 0x409, &desc));
  EXPECT_EQ(std::u16string(u"Velmora Test Plug-ins"), desc);
  CoTaskMemFree(desc);

  {
    // By class identifier.
    CComPtr<ITestWidget> byClsid;
    ASSERT_EQ(S_OK, byClsid.CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL));
    EXPECT_EQ(S_OK, OleRun(byClsid));  // no IRunnableObject: already running
    LONG sum = 0;
    EXPECT_EQ(S_OK, byClsid->Add(40, 2, &sum));
    EXPECT_EQ(42, sum);

    // By ProgID, version-independent and versioned, through both smart pointers.
    ITestWidgetPtr byProgId(u"Velmora.TestWidget");
    ASSERT_TRUE(byProgId);
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Velmora.TestWidget.1", &clsid));
    EXPECT_EQ(CLSID_TestWidget, clsid);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_TestWidget, &progId));
    EXPECT_EQ(std::u16string(u"Velmora.TestWidget.1"), progId);
    CoTaskMemFree(progId);

    // Aggregation is refused by a class that does not allow it.
    IUnknown* inner = reinterpret_cast<IUnknown*>(1);
    // Aggregated creation must ask for IUnknown; with another interface the failure could have a
    // different cause.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_TestWidget, byClsid, CLSCTX_ALL, IID_IUnknown,
                                                      reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(nullptr, inner);

    // Error info set inside the plug-in reaches the caller.
    _bstr_t text(u"the widget refuses");
    HRESULT hr = byProgId->Refuse(text);
    EXPECT_EQ(E_TESTWIDGET_REFUSED, hr);
    try {
      // Moves the thread's error object into the _com_error it throws, which is where the
      // description and source checked below come from.
      _com_issue_errorex(hr, byProgId, IID_ITestWidget);
    } catch (const _com_error& e) {
      EXPECT_EQ(E_TESTWIDGET_REFUSED, e.Error());
      // WCode counts from 0x80040200, so 1 stands for the code 0x80040201.
      EXPECT_EQ(1, e.WCode());
      EXPECT_EQ(_bstr_t(u"the widget refuses"), e.Description());
      EXPECT_EQ(_bstr_t(u"Velmora.TestWidget"), e.Source());
      EXPECT_EQ(IID_ITestWidget, e.GUID());
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &left));  // taken by the error

    // While objects live the library stays.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(PluginLoaded());
  }
  // Leaving the block released the smart pointers and their objects, so the same call that kept
  // the library before now unloads it.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginLoaded());

  // Created again after unloading: the runtime loads it anew.
  CComPtr<ITestWidget> again;
  EXPECT_EQ(S_OK, again.CoCreateInstance(CLSID_TestWidget));
}

TEST_F(PluginTest, UnregisteringRemovesClassAndProgIds) {
  ASSERT_EQ(0, RunRegsvr(Quoted(TEST_PLUGIN_PATH)));
  // The dash form of the switch is used here, the slash form in TearDown.
  ASSERT_EQ(0, RunRegsvr("-u " + Quoted(TEST_PLUGIN_PATH)));
  CComPtr<ITestWidget> w;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, w.CoCreateInstance(CLSID_TestWidget));
  CLSID clsid;
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Velmora.TestWidget", &clsid));
  EXPECT_TRUE(ClassesOfCategory(CATID_TestPlugins).empty());
  // The category itself stays described.
  CComPtr<ICatInformation> info;
  ASSERT_EQ(S_OK, info.CoCreateInstance(CLSID_StdComponentCategoriesMgr));
  LPWSTR desc = nullptr;
  EXPECT_EQ(S_OK, info->GetCategoryDesc(CATID_TestPlugins, 0x409, &desc));
  CoTaskMemFree(desc);
}

TEST_F(PluginTest, UnregisteredClassAndBadLibraries) {
  CComPtr<IUnknown> none;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, none.CoCreateInstance(CLSID_TestWidget));
  // Unlike CComPtr, which returns the HRESULT, this pointer type throws from its constructor when
  // creation fails.
  _COM_SMARTPTR_TYPEDEF(ITestWidget, IID_ITestWidget);
  try {
    ITestWidgetPtr p(CLSID_TestWidget);
    ADD_FAILURE() << "created an unregistered class";
  } catch (const _com_error& e) {
    EXPECT_EQ(REGDB_E_CLASSNOTREG, e.Error());
    // No error object was set for this failure, so the description is a null string and not an
    // empty one.
    EXPECT_EQ(nullptr, static_cast<const WCHAR*>(e.Description()));
  }

  // A class whose server library is gone.
  HKEY key;
  std::u16string clsidKey = u"CLSID\\" + velmora::com::GuidToString(CLSID_TestWidget) + u"\\InprocServer32";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, clsidKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const char16_t missing[] = u"/nonexistent/plugin.so";
  // The size is in bytes with the terminator: 22 characters and the null make 46.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof missing);
  RegCloseKey(key);
  // The class is found this time, so the loader's Win32 error comes back wrapped as an HRESULT
  // instead of "not registered".
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), none.CoCreateInstance(CLSID_TestWidget));

  EXPECT_NE(0, RunRegsvr("/nonexistent/plugin.so"));
  EXPECT_NE(0, RunRegsvr(""));
  // A library that is no plug-in.
  EXPECT_NE(0, RunRegsvr(Quoted(REGSVR_PATH)));
}

// The plug-in's copy of the win32 library keeps the last error in the program's slot of each
// thread, also when it is loaded without the COM runtime binding it.
TEST(PluginLastError, SharedWithTheProgramPerThread) {
  HMODULE plugin = LoadLibraryW(Widen(TEST_PLUGIN_PATH).c_str());
  ASSERT_NE(nullptr, plugin);
  // GetProcAddress returns an untyped pointer, so this cast must match the exported function. It
  // stores the new code and returns the previous one.
  auto swap = reinterpret_cast<DWORD (*)(DWORD)>(GetProcAddress(plugin, "TestPluginSwapLastError"));
  ASSERT_NE(nullptr, swap);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), swap(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  // Starts at 1 so that a zero can only come from swap, called on a thread whose last error was
  // never set.
  DWORD seenByOtherThread = 1;
  std::thread([&] { seenByOtherThread = swap(ERROR_PATH_NOT_FOUND); }).join();
  EXPECT_EQ(DWORD(ERROR_SUCCESS), seenByOtherThread);
  // The other thread stored ERROR_PATH_NOT_FOUND in its own slot, so this thread's value is
  // unchanged.
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  FreeLibrary(plugin);
}

}  // namespace

namespace {

// The build registered the plug-in into its own registry folder.
TEST(BuildRegistration, TheBuildRegistersThePlugin) {
  // Copied because setenv may invalidate the pointer from getenv. The variable must be set before
  // the test runs, since a string cannot be built from null.
  std::string saved = std::getenv("VELMORA_REGISTRY_DIR");
  setenv("VELMORA_REGISTRY_DIR", BUILD_REGISTRY_DIR, 1);
  CLSID clsid = GUID_NULL;
  HRESULT hr = CLSIDFromProgID(u"Velmora.TestWidget", &clsid);
  std::u16string server =
      ReadClassesValue(u"CLSID\\" + velmora::com::GuidToString(CLSID_TestWidget) + u"\\InprocServer32");
  // Both lookups are finished by now; restoring the folder before the checks keeps later tests on
  // their own registry.
  setenv("VELMORA_REGISTRY_DIR", saved.c_str(), 1);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(CLSID_TestWidget, clsid);
  EXPECT_EQ(Widen(TEST_PLUGIN_PATH), server);
}

}  // namespace
