/*
 * Exercises IStream over a memory block and over a file, then object persistence on top of it. A
 * stream has one position that reads, writes, seeks and copies all move, so the order of calls
 * within a test matters. The helpers build the 64-bit arguments, rewind and read a whole stream,
 * and ask for its size. The last test registers a small persistent class, saves an object behind
 * its class identifier and has it created again from the stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "support/testsupport.h"

namespace {

LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}
ULARGE_INTEGER Uli(ULONGLONG v) {
  ULARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}

// Rewinds first and leaves the position at the end, which later writes in a test can build on. The
// small buffer forces several reads: ten bytes arrive as 7, then 3, then 0. A read at the end
// still returns S_OK, so the zero count is what stops the loop.
std::string ReadAll(IStream* s) {
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[7];
  ULONG n = 0;
  while (s->Read(buf, sizeof buf, &n) == S_OK && n) out.append(buf, n);
  return out;
}

// STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
ULONGLONG SizeOf(IStream* s) {
  STATSTG st{};
  EXPECT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  return st.cbSize.QuadPart;
}

TEST(MemoryStream, SeekTable) {
  CComPtr<IStream> s;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
  ASSERT_EQ(S_OK, s->Write("0123456789", 10, nullptr));
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG position;  // after the call
  } cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},
      {2, STREAM_SEEK_CUR, S_OK, 5},
      {-1, STREAM_SEEK_END, S_OK, 9},
      {0, STREAM_SEEK_END, S_OK, 10},
      {5, STREAM_SEEK_END, S_OK, 15},  // past the end is allowed
      {-20, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 15},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 15},
      {0, 3, STG_E_INVALIDFUNCTION, 15},
      {0, STREAM_SEEK_SET, S_OK, 0},
  };
  // The rows run on one stream, so each starts where the one before ended: 3, then 3 + 2 = 5, then
  // 10 - 1 = 9. From 15, a move of -20 would land at -5, so it is refused and the position stays
  // at 15.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    ULARGE_INTEGER at = Uli(999);
    EXPECT_EQ(c.hr, s->Seek(Li(c.move), c.origin, &at));
    ULARGE_INTEGER now;
    // A move of zero from the current position reads the position without changing it, which also
    // checks it after a refused seek.
    ASSERT_EQ(S_OK, s->Seek(Li(0), STREAM_SEEK_CUR, &now));
    EXPECT_EQ(c.position, now.QuadPart);
    if (c.hr == S_OK) {
      EXPECT_EQ(c.position, at.QuadPart);
    }
  }
  EXPECT_EQ(10u, SizeOf(s));  // seeking alone never changes the size
}

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros) {
  CComPtr<IStream> s;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
  ASSERT_EQ(S_OK, s->Write("ab", 2, nullptr));
  // The end is at 2, so this moves to 5 and leaves bytes 2 to 4 unwritten.
  ASSERT_EQ(S_OK, s->Seek(Li(3), STREAM_SEEK_END, nullptr));
  char buf[4];
  ULONG n = 99;
  EXPECT_EQ(S_OK, s->Read(buf, sizeof buf, &n));  // nothing to read beyond the end
  EXPECT_EQ(0u, n);
  ULONG written = 0;
  ASSERT_EQ(S_OK, s->Write("cd", 2, &written));
  EXPECT_EQ(2u, written);
  // The length is given because the text holds zero bytes, which would otherwise end it after
  // "ab".
  EXPECT_EQ(std::string("ab\0\0\0cd", 7), ReadAll(s));
  EXPECT_EQ(7u, SizeOf(s));
}

TEST(MemoryStream, SetSizeKeepsThePosition) {
  CComPtr<IStream> s;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
  ASSERT_EQ(S_OK, s->Write("0123456789", 10, nullptr));
  // The cut leaves the position at 10, beyond the new end at 4.
  ASSERT_EQ(S_OK, s->SetSize(Uli(4)));
  ULARGE_INTEGER at;
  ASSERT_EQ(S_OK, s->Seek(Li(0), STREAM_SEEK_CUR, &at));
  EXPECT_EQ(10u, at.QuadPart);
  EXPECT_EQ(4u, SizeOf(s));
  ASSERT_EQ(S_OK, s->SetSize(Uli(6)));  // grows with zeros
  // Bytes 4 and 5 held digits before the cut. They must come back as zeros, not as the old
  // contents.
  EXPECT_EQ(std::string("0123\0\0", 6), ReadAll(s));
  HGLOBAL h = nullptr;
  ASSERT_EQ(S_OK, GetHGlobalFromStream(s, &h));
  // The block behind the stream has to report the stream's size, not a larger reserve.
  EXPECT_EQ(6u, GlobalSize(h));
}

TEST(MemoryStream, CopyToReportsReadAndWrittenCounts) {
  CComPtr<IStream> from, to;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &from));
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &to));
  ASSERT_EQ(S_OK, from->Write("0123456789", 10, nullptr));
  ASSERT_EQ(S_OK, from->Seek(Li(6), STREAM_SEEK_SET, nullptr));
  ULARGE_INTEGER read, written;
  // Copying starts at the source's current position, so 10 - 6 = 4 bytes are left to copy.
  ASSERT_EQ(S_OK, from->CopyTo(to, Uli(100), &read, &written));  // more than is left
  EXPECT_EQ(4u, read.QuadPart);
  EXPECT_EQ(4u, written.QuadPart);
  EXPECT_EQ("6789", ReadAll(to));
  ULARGE_INTEGER at;
  ASSERT_EQ(S_OK, from->Seek(Li(0), STREAM_SEEK_CUR, &at));
  EXPECT_EQ(10u, at.QuadPart);

  ASSERT_EQ(S_OK, from->Seek(Li(1), STREAM_SEEK_SET, nullptr));
  // ReadAll left the target at its end, so "123" is added after "6789" instead of overwriting it.
  ASSERT_EQ(S_OK, from->CopyTo(to, Uli(3), &read, &written));
  EXPECT_EQ(3u, read.QuadPart);
  EXPECT_EQ("6789123", ReadAll(to));
}

TEST(MemoryStream, StatCloneAndTheBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(h), "xyz", 3);
  GlobalUnlock(h);
  CComPtr<IStream> s;
  // FALSE leaves ownership of the block with the caller, so releasing the streams must not free
  // it.
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(h, FALSE, &s));
  STATSTG st;
  // Filling the structure with a non-zero pattern proves that Stat itself writes the fields
  // checked below, including the null name.
  std::memset(&st, 0xCC, sizeof st);
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(nullptr, st.pwcsName);
  EXPECT_EQ(DWORD(STGTY_STREAM), st.type);
  EXPECT_EQ(3u, st.cbSize.QuadPart);
  EXPECT_EQ(CLSID_NULL, st.clsid);
  EXPECT_EQ(STG_E_INVALIDFLAG, s->Stat(&st, 7));

  ASSERT_EQ(S_OK, s->Seek(Li(1), STREAM_SEEK_SET, nullptr));
  CComPtr<IStream> clone;
  ASSERT_EQ(S_OK, s->Clone(&clone));
  char c = 0;
  ASSERT_EQ(S_OK, clone->Read(&c, 1, nullptr));  // the clone starts where the original was
  EXPECT_EQ('y', c);
  // The read moved the clone to 2, so "Q" replaces 'z' and the size stays 3.
  ASSERT_EQ(S_OK, clone->Write("Q", 1, nullptr));  // and shares its bytes
  EXPECT_EQ("xyQ", ReadAll(s));
  HGLOBAL fromStream = nullptr;
  ASSERT_EQ(S_OK, GetHGlobalFromStream(clone, &fromStream));
  EXPECT_EQ(h, fromStream);

  s.Release();
  clone.Release();
  EXPECT_EQ(3u, GlobalSize(h));  // not the streams' to free
  EXPECT_EQ(nullptr, GlobalFree(h));
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(h, GlobalFree(h));  // a second free is refused
}

TEST(FileStream, CreateOpenAndStat) {
  velmora::test::TempDir dir;
  std::string path = (dir / "data.bin").string();
  // Widening byte by byte is correct for ASCII paths only.
  std::u16string wpath(path.begin(), path.end());
  CComPtr<IStream> s;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            SHCreateStreamOnFileEx(wpath.c_str(), STGM_READ, 0, FALSE, nullptr, &s));
  ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(wpath.c_str(), STGM_READWRITE, 0, TRUE, nullptr, &s));
  ASSERT_EQ(S_OK, s->Write("hello", 5, nullptr));
  ASSERT_EQ(S_OK, s->Seek(Li(2), STREAM_SEEK_END, nullptr));
  ASSERT_EQ(S_OK, s->Write("!", 1, nullptr));
  // The seek went to 5 + 2 = 7, so two zero bytes fill the gap and the size becomes 8.
  EXPECT_EQ(std::string("hello\0\0!", 8), ReadAll(s));
  STATSTG st{};
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(std::u16string(u"data.bin"), st.pwcsName);
  EXPECT_EQ(8u, st.cbSize.QuadPart);
  // With STATFLAG_DEFAULT the name is allocated for the caller, who must free it.
  CoTaskMemFree(st.pwcsName);
  ULARGE_INTEGER size{};
  ASSERT_EQ(S_OK, IStream_Size(s, &size));
  EXPECT_EQ(8u, size.QuadPart);
  s.Release();

  CComPtr<IStream> again;
  // Asking to create without STGM_CREATE refuses a file that is already there, so existing data is
  // not replaced by accident.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
            SHCreateStreamOnFileEx(wpath.c_str(), STGM_READWRITE, 0, TRUE, nullptr, &again));
  ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(wpath.c_str(), STGM_READ, 0, FALSE, nullptr, &again));
  EXPECT_EQ(STG_E_ACCESSDENIED, again->Write("x", 1, nullptr));
  again.Release();
  ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(wpath.c_str(), STGM_WRITE | STGM_CREATE, 0, FALSE, nullptr, &again));
  EXPECT_EQ(0u, SizeOf(again));  // STGM_CREATE truncates
}

}  // namespace

namespace {

using velmora::com::CComObjectRootEx;

DEFINE_GUID_TEXT(CLSID_Counter, "0A11BEEF-0000-4000-8000-000000000030");

// A persistent object whose whole state is one LONG. OleSaveToStream asks GetClassID for the
// identifier, writes it and then calls Save; loading reads the identifier, creates the object and
// calls Load. Load and Save must keep to the same byte layout.
class CCounter : public CComObjectRootEx, public IPersistStream {
 public:
  BEGIN_COM_MAP(CCounter)
  COM_INTERFACE_ENTRY(IPersistStream)
  END_COM_MAP()
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = CLSID_Counter;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* s) override { return s->Read(&count, sizeof count, nullptr); }
  STDMETHODIMP Save(IStream* s, BOOL) override { return s->Write(&count, sizeof count, nullptr); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    // Covers what Save writes, not the class identifier that OleSaveToStream puts in front.
    size->QuadPart = sizeof count;
    return S_OK;
  }
  LONG count = 0;
};

TEST(PersistedObjects, SaveAndLoadThroughAStream) {
  IUnknown* factory = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CreateClassFactory(&velmora::com::CreateObject<CCounter>, IID_IUnknown,
                                                   reinterpret_cast<void**>(&factory)));
  DWORD cookie;
  // Loading knows the class only by the identifier in the stream, so a factory must be registered
  // under it first.
  ASSERT_EQ(S_OK,
            CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));

  velmora::com::CComObject<CCounter>* counter = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CComObject<CCounter>::CreateInstance(&counter));
  // The smart pointer keeps the object alive, while counter stays a plain pointer for setting the
  // field.
  CComPtr<IPersistStream> original(counter);
  counter->count = 1234;
  CComPtr<IStream> s;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
  ASSERT_EQ(S_OK, OleSaveToStream(original, s));
  // 16 bytes of identifier and 4 of count, 20 in all.
  EXPECT_EQ(sizeof(CLSID) + sizeof(LONG), SizeOf(s));

  ASSERT_EQ(S_OK, s->Seek(Li(0), STREAM_SEEK_SET, nullptr));
  CComPtr<IPersistStream> loaded;
  ASSERT_EQ(S_OK, OleLoadFromStream(s, IID_IPersistStream, reinterpret_cast<void**>(&loaded)));
  EXPECT_EQ(1234, static_cast<velmora::com::CComObject<CCounter>*>(loaded.p)->count);

  // A stream too short for a class identifier.
  CComPtr<IStream> shortStream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &shortStream));
  ASSERT_EQ(S_OK, shortStream->Write("abc", 3, nullptr));
  ASSERT_EQ(S_OK, shortStream->Seek(Li(0), STREAM_SEEK_SET, nullptr));
  // A non-null start value shows that a failed load clears the output pointer.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(STG_E_READFAULT, OleLoadFromStream(shortStream, IID_IUnknown, reinterpret_cast<void**>(&none)));
  EXPECT_EQ(nullptr, none);

  // Revoking ends the registration; the test's own reference to the factory is dropped separately.
  CoRevokeClassObject(cookie);
  factory->Release();
}

}  // namespace
