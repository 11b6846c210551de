// A job file with its images topic, an event log shared with fake queue and group topics, and a
// storage that can be told to refuse element operations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "support/testsupport.h"

namespace vojtest {

std::string N(const CString& text);

// Delegates to a real storage; the operations named in `refuse` fail with STG_E_ACCESSDENIED,
// also in the storages opened through it.
class RefusingStorage final : public IStorage {
 public:
  RefusingStorage(IStorage* inner, std::shared_ptr<std::vector<std::string>> refuse);
  static CComPtr<IStorage> Wrap(IStorage* inner, std::shared_ptr<std::vector<std::string>> refuse);

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStream** out) override;
  STDMETHODIMP OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) override;
  STDMETHODIMP CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStorage** out) override;
  STDMETHODIMP OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD r,
                           IStorage** out) override;
  STDMETHODIMP CopyTo(DWORD n, const IID* iids, SNB exclude, IStorage* dest) override;
  STDMETHODIMP MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName,
                             DWORD flags) override;
  STDMETHODIMP Commit(DWORD flags) override { return m_inner->Commit(flags); }
  STDMETHODIMP Revert() override { return m_inner->Revert(); }
  STDMETHODIMP EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override {
    return m_inner->EnumElements(r1, r2, r3, out);
  }
  STDMETHODIMP DestroyElement(const OLECHAR* name) override;
  STDMETHODIMP RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override;
  STDMETHODIMP SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a,
                               const FILETIME* m) override {
    return m_inner->SetElementTimes(name, c, a, m);
  }
  STDMETHODIMP SetClass(REFCLSID clsid) override { return m_inner->SetClass(clsid); }
  STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override { return m_inner->SetStateBits(bits, mask); }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flag) override { return m_inner->Stat(stat, flag); }

 private:
  bool Refuses(const char* operation) const;
  CComPtr<IStorage> m_inner;
  std::shared_ptr<std::vector<std::string>> m_refuse;
  ULONG m_refs = 0;
};

// The job-file back end with the print-queue and group-page topics faked.
class TestJob : public CTheDocumentVOJ {
 public:
  TestJob(CTheDocument* document, std::vector<std::string>* log) : CTheDocumentVOJ(document), m_log(log) {}
  CIdList GetPrintQueues() override { return {CObjectID(u"Q1"), CObjectID(u"Q2")}; }
  CIdList GetQueuePagesUsing(const CString& queue, const CTypedObjectID& reference) override;
  void RemoveQueuePage(const CString& page) override { m_log->push_back("RemoveQueuePage " + N(page)); }
  void RemoveImageFromGroups(const CString& image) override {
    m_log->push_back("RemoveImageFromGroups " + N(image));
  }

 private:
  std::vector<std::string>* m_log;
};

// Names every image and match event with its fields.
class EventLog : public EventSink {
 public:
  explicit EventLog(std::vector<std::string>* log) : m_log(log) {}
  void OnEvent(EventSource*, const Event& event) override;

 private:
  std::vector<std::string>* m_log;
};

class VojImagesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static CComPtr<yvoImage::IRaster> Raster(int width, int height, unsigned rgb);
  static unsigned PixelOf(yvoImage::IRaster* raster);
  // Imports `count` individual images after the last one; answers their ids.
  std::vector<CString> Import(int count, int32_t type = kIndividualImages, unsigned rgb = 0x102030);
  std::vector<int32_t> Numbers(int32_t type = kIndividualImages);
  // The image index of each match entry in table order (0 for none).
  std::vector<int32_t> MatchIndexes();
  std::vector<std::string> Take();
  std::string Bytes(const std::vector<const char16_t*>& path);
  void PutBytes(const std::vector<const char16_t*>& path, const std::string& bytes);
  bool Reopen();

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::vector<std::string> log;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<EventLog> sink;
  std::unique_ptr<TestJob> job;
  CDocumentImagesVOJ* images = nullptr;
};

}  // namespace vojtest
