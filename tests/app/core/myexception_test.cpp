/*
 * Checks the path of an error from exception to user or COM caller. CMyException builds its text,
 * the report functions turn exceptions into message boxes, and CaptureException classifies
 * whatever is being handled and passes it on as an HRESULT with COM error info. A recording hook
 * stands in for the message boxes, so nothing waits for a user. Helper functions create, fetch and
 * read COM error objects, whose references the tests have to hand on or release.
 */
#include "core/myexception.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "afx/afxexception.h"
#include "afx/dialoghook.h"
#include "com/combase.h"
#include "com/comdef.h"
#include "core/appname.h"
#include "core/captureexception.h"
#include "core/errorreport.h"
#include "core/stringutils.h"
#include "core/win32api.h"
#include "registry/registry.h"

namespace {

// Records every message box instead of showing it.
struct RecordingHook : afx::DialogHook {
  struct Box {
    std::u16string text, caption;
    UINT type;
  };
  std::vector<Box> boxes;
  afx::DialogHook* previous;
  // Installs itself and remembers the hook it replaces, which the destructor puts back. Hooks must
  // therefore be destroyed in the reverse order of their creation.
  RecordingHook() : previous(afx::SetDialogHook(this)) {}
  ~RecordingHook() override { afx::SetDialogHook(previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT type) override {
    boxes.push_back({text, caption, type});
    // Answers as if the user had pressed OK, so the reporting code goes on at once.
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
};

// Takes the expected wording from the system at run time, so the tests don't depend on its exact
// text.
std::string SystemText(HRESULT hr) {
  CStringA text;
  EXPECT_TRUE(FormatSystemMessage(text, DWORD(hr)));
  return text.GetStdString();
}

TEST(MyException, MessageForms) {
  // The text starts with the system message if the code has one, else with the name, else with
  // "Error" when the name is null or empty. The file name without its folder and the line number
  // follow, and both kinds of slash end a folder.
  const struct {
    HRESULT hr;
    const char* name;
    const char* file;
    std::string expected;
  } cases[] = {
      {E_HANDLE, "E_HANDLE", "C:\\src\\app\\backgrounds.cpp", SystemText(E_HANDLE) + " backgrounds.cpp(52)"},
      {E_FILE_INVALID, "E_FILE_INVALID", "/src/design.cpp", "E_FILE_INVALID design.cpp(52)"},
      {E_FILE_INVALID, "", "design.cpp", "Error design.cpp(52)"},
      {E_CANNOT_FIND_IMAGE_FILE, nullptr, "plain", "Error plain(52)"},
  };
  for (const auto& c : cases) {
    CMyException e(c.hr, c.name, c.file, 52);
    EXPECT_EQ(std::string(e.what()), c.expected);
    EXPECT_EQ(e.GetHResult(), c.hr);
  }
  EXPECT_NE(SystemText(E_HANDLE).find("handle"), std::string::npos);
  // Wide text is narrowed to one byte per character here, so U+00E9 becomes 0xE9 and not a UTF-8
  // pair.
  EXPECT_STREQ(CMyException(E_FAIL, CString(u"caf\u00E9")).what(), "caf\xE9");
  EXPECT_STREQ(CMyException(E_FAIL, QString("text")).what(), "text");
  const CMyException original(E_FAIL, "shared");
  const CMyException copy(original);
  // Compares the pointers, not the characters.
  EXPECT_EQ(copy.what(), original.what());  // one shared text
}

TEST(ErrorReport, ComErrorWithoutInfoIsAToken) {
  _com_error e(HRESULT(0x80040205));
  const ComErrorText t = FormatComError(e);
  EXPECT_TRUE(t.caption.IsEmpty());
  EXPECT_EQ(t.text, CString(u"#{00000000-0000-0000-0000-000000000000}#80040205#"));
  // Below 0x200 the error's own message is used.
  EXPECT_EQ(FormatComError(_com_error(E_INVALIDARG)).text, CString(_com_error(E_INVALIDARG).ErrorMessage()));
}

// Returns an error object with one reference, which passes to the caller. The reference held
// through create is released here, and the one from QueryInterface keeps the object alive.
IErrorInfo* MakeErrorInfo(const char16_t* source, const char16_t* description, const GUID& guid) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetGUID(guid);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  return info;
}

TEST(ErrorReport, ComErrorCaptionFromRegisteredProgId) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Velmora.Test.Caption", &key), ERROR_SUCCESS);
  const std::u16string name = u"Friendly Test Driver";
  // A null value name sets the key's default value, where a ProgID keeps its readable name. The
  // size is in bytes and includes the terminating zero, hence the + 1 and the * 2.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 DWORD((name.size() + 1) * 2));
  RegCloseKey(key);

  RecordingHook hook;
  // The caption comes from the error's source: a registered ProgID gives its readable name, an
  // unregistered one is shown as it is, and an empty one gives the application name. Without a
  // description, E_FAIL shows its own message, while 0x80040210 shows a token made of the GUID and
  // the code.
  ReportComError(_com_error(E_FAIL, MakeErrorInfo(u"Velmora.Test.Caption", u"It broke", GUID_NULL)));
  ReportComError(_com_error(E_FAIL, MakeErrorInfo(u"Unregistered.Source", u"", GUID_NULL)));
  ReportComError(_com_error(HRESULT(0x80040210),
                            MakeErrorInfo(u"", u"", {0x12345678, 0xABCD, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}})));
  ASSERT_EQ(hook.boxes.size(), 3u);
  EXPECT_EQ(hook.boxes[0].caption, u"Friendly Test Driver");
  EXPECT_EQ(hook.boxes[0].text, u"It broke");
  EXPECT_EQ(hook.boxes[0].type, UINT(MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR));
  EXPECT_EQ(hook.boxes[1].caption, u"Unregistered.Source");
  EXPECT_EQ(hook.boxes[1].text, CString(_com_error(E_FAIL).ErrorMessage()).GetStdString());
  EXPECT_EQ(hook.boxes[2].caption, ApplicationName().GetStdString());
  EXPECT_EQ(hook.boxes[2].text, u"#{12345678-ABCD-0001-0102-030405060708}#80040210#");
}

TEST(ErrorReport, StandardExceptionsAndTheUnknown) {
  // An exception with no text must not lead to an empty box; the general text for unexpected
  // errors is shown instead.
  struct Empty : std::exception {
    const char* what() const noexcept override { return ""; }
  };
  RecordingHook hook;
  // The byte 0xE9 has to come out as the single character U+00E9.
  ReportException(std::runtime_error("disk \xE9"));
  ReportException(Empty());
  ReportUnknownException();
  ASSERT_EQ(hook.boxes.size(), 3u);
  EXPECT_EQ(hook.boxes[0].text, u"disk \u00E9");
  EXPECT_EQ(hook.boxes[0].caption, ApplicationName().GetStdString());
  EXPECT_EQ(hook.boxes[1].text, GetUnexpectedErrorText().GetStdString());
  EXPECT_EQ(hook.boxes[2].text, GetUnexpectedErrorText().GetStdString());
  EXPECT_FALSE(GetUnexpectedErrorText().IsEmpty());
}

// Runs body inside a catch-all handler after throwing thrower's exception.
template <class Thrower, class Body>
void Captured(Thrower thrower, Body body) {
  try {
    thrower();
  } catch (...) {
    // CaptureException is given no exception and has to find the one being handled, so body must
    // run inside this handler.
    body();
  }
}

// GetErrorInfo hands over the thread's error object and empties the slot. The result is null if
// there was none; otherwise the caller must release it.
IErrorInfo* TakeErrorInfo() {
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  return info;
}

CString Description(IErrorInfo* info) {
  BSTR text = nullptr;
  info->GetDescription(&text);
  // A BSTR may be null to mean empty text, so it's replaced before the string is built.
  CString s(text ? text : u"");
  SysFreeString(text);
  return s;
}

TEST(CaptureException, ClassifiesEveryFamily) {
  // describeHr and setHr are separate because they can differ: bad_alloc is described with E_FAIL
  // but handed on as E_OUTOFMEMORY. errorInfo tells whether an error object must be left for the
  // COM caller.
  const struct {
    const char* name;
    std::function<void()> thrower;
    HRESULT describeHr;
    CString text;  // empty: not checked
    HRESULT setHr;
    bool errorInfo;
  } cases[] = {
      {"CMyException", [] { throw CMyException(E_ACCESSDENIED, "denied"); }, E_ACCESSDENIED, u"denied",
       E_ACCESSDENIED, true},
      {"std::exception", [] { throw std::runtime_error("broken"); }, E_FAIL, u"broken", E_FAIL, true},
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_FAIL, {}, E_OUTOFMEMORY, false},
      {"_com_error", [] { throw _com_error(HRESULT(0x80040201)); }, HRESULT(0x80040201),
       u"#{00000000-0000-0000-0000-000000000000}#80040201#", HRESULT(0x80040201), false},
      {"unknown", [] { throw 42; }, E_FAIL, GetUnexpectedErrorText(), E_FAIL, false},
      {"MFC memory", [] { AfxThrowMemoryException(); }, E_OUTOFMEMORY, u"Out of memory.", E_OUTOFMEMORY,
       true},
      {"MFC OLE", [] { AfxThrowOleException(E_NOTIMPL); }, E_NOTIMPL, {}, E_NOTIMPL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured(c.thrower, [&] {
      // With true, an MFC exception, which is thrown as a pointer, is deleted together with the
      // capture.
      CaptureException capture(true);
      CString text;
      QString qtext;
      EXPECT_EQ(capture.Describe(text), c.describeHr);
      EXPECT_EQ(capture.Describe(qtext), c.describeHr);
      EXPECT_EQ(ToCString(qtext), text);
      if (!c.text.IsEmpty()) {
        EXPECT_EQ(text, c.text);
      }
      // Puts an old error object in the slot first. Where none is expected, a null result then
      // proves that SetErrorInfo cleared the slot and didn't just leave it empty.
      SetErrorInfo(0, MakeErrorInfo(u"stale", u"stale", GUID_NULL));
      EXPECT_EQ(capture.SetErrorInfo(), c.setHr);
      IErrorInfo* info = TakeErrorInfo();
      EXPECT_EQ(info != nullptr, c.errorInfo);
      if (info) {
        EXPECT_EQ(Description(info), text);
        info->Release();
      }
    });
  }
}

TEST(CaptureException, ComErrorHandsOnItsOwnErrorInfo) {
  // A _com_error with its own error object passes that on, description included. The one in the
  // table above has none and leaves the slot empty.
  Captured([] { throw _com_error(E_FAIL, MakeErrorInfo(u"src", u"own description", GUID_NULL)); },
           [] {
             CaptureException capture(true);
             EXPECT_EQ(capture.SetErrorInfo(), E_FAIL);
             IErrorInfo* info = TakeErrorInfo();
             ASSERT_NE(info, nullptr);
             EXPECT_EQ(Description(info), CString(u"own description"));
             info->Release();
           });
}

TEST(CaptureException, DeleteFlagDecidesTheMfcExceptionsFate) {
  // Static because a local class can't use the automatic variables of the function around it.
  static int alive = 0;
  struct Counted : CException {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  Counted* kept = nullptr;
  Captured([] { throw static_cast<CException*>(new Counted()); },
           [&] {
             // With false the exception outlives both the capture and the handler, so the count
             // stays at 1 until the test deletes it.
             CaptureException capture(false);
             kept = static_cast<Counted*>(const_cast<void*>(capture.GetObject()));
           });
  EXPECT_EQ(alive, 1);
  kept->Delete();
  // With true the count goes up to 1 and is back at 0 when the capture ends.
  Captured([] { throw static_cast<CException*>(new Counted()); }, [] { CaptureException capture(true); });
  EXPECT_EQ(alive, 0);
}

}  // namespace
