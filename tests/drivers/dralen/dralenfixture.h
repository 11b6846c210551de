// The Dralen driver in-process, with its kit folder tree under a test temporary folder, the
// tick count pinned to a counter, and the stand-in order server program as a child process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../kit/orderserver/orderserverprocess.h"
#include "dralen/dralen.h"
#include "framework/driverutil.h"
#include "oleaut/oleauto.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/testhooks.h"

namespace dralentest {

namespace fs = std::filesystem;
using dralen::CDralen;
using dralen::DralenSettings;

// The order server program on a folder of its own, with the kit's definition files and the
// answers given.
class OrderServerProcess : public orderservertest::OrderServerProcess {
 public:
  explicit OrderServerProcess(const fs::path& out, const std::vector<std::string>& answers = {})
      : orderservertest::OrderServerProcess(Arguments(out, answers)) {}

 private:
  static std::vector<std::string> Arguments(const fs::path& out, const std::vector<std::string>& answers) {
    std::vector<std::string> args{"--out",      out.string(), "--versions", KIT_DEFINITION_FILES,
                                  "--lifetime", "300"};
    for (const std::string& answer : answers) {
      args.push_back("--answer");
      args.push_back(answer);
    }
    return args;
  }
};

inline std::atomic<DWORD> g_ticks{0x100};
inline DWORD NextTick() { return g_ticks++; }

inline BSTR Bstr(const std::string& text) { return pixdrop::AllocBstr(text); }
inline BSTR Bstr(const std::u16string& text) { return SysAllocStringLen(text.data(), UINT(text.size())); }

// A fresh driver object with its temporary folder; the job tests add a server.
class DralenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", m_temp.str().c_str(), 1);
    win32::SetTickCountForTesting(&NextTick);
    m_driver = NewDriver();
    m_dralen = static_cast<CDralen*>(m_driver.p);
  }
  void TearDown() override {
    m_driver.Release();
    win32::SetTickCountForTesting(nullptr);
    unsetenv("TMPDIR");
  }

  static CComPtr<IPixdrop> NewDriver() {
    CComPtr<IPixdrop> driver;
    EXPECT_EQ(S_OK,
              velmora::com::CreateObject<CDralen>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
    return driver;
  }
  template <class Change>
  void Configure(Change change) {
    DralenSettings s = m_dralen->GetSettings();
    change(s);
    m_dralen->PutSettings(s);
  }
  HRESULT StartJob(const std::u16string& document = u"Spring 2026") {
    BSTR application = Bstr(std::u16string(u"Studio")), doc = Bstr(document);
    const HRESULT hr = m_driver->StartJob(application, doc);
    SysFreeString(application);
    SysFreeString(doc);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  HRESULT EndJob(bool success) {
    const HRESULT hr = m_driver->EndJob(success ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  // NewPage, the host's rendering of bytes into the answered path, and FinishedPage.
  HRESULT Page(const std::string& bytes, const std::u16string& backprint = u"", float width = 4,
               float height = 6, int copies = 1, bool success = true, std::string* path = nullptr) {
    BSTR description = Bstr(std::string("page")), base = Bstr(std::string("base")), back = Bstr(backprint);
    BSTR name = nullptr;
    HRESULT hr = m_driver->NewPage(description, base, back, width, height, copies, &name);
    for (BSTR b : {description, base, back}) SysFreeString(b);
    if (FAILED(hr)) {
      m_error = drivertest::TakeErrorText(m_driver);
      return hr;
    }
    const std::string written = pixdrop::Narrow(name);
    if (path) *path = written;
    {
      std::ofstream out(OsPath(written), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    hr = m_driver->FinishedPage(name, success ? VARIANT_TRUE : VARIANT_FALSE);
    SysFreeString(name);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  static fs::path OsPath(std::string path) {
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
  // The kit folder tree the driver made, empty when none.
  fs::path Root() const { return OsPath(m_dralen->Kit().Root()); }

  velmora::test::TempDir m_temp;
  CComPtr<IPixdrop> m_driver;
  CDralen* m_dralen = nullptr;
  std::string m_error;
};

}  // namespace dralentest
