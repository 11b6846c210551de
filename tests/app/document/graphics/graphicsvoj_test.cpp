// Graphics of a job file: the "@Graphics" streams byte for byte, one stream per content, sources
// read from their files with the stored mask, the purge at save and the places files are found.
#include "core/base64.h"
#include "core/md5.h"
#include "document/details.h"
#include "document/graphicrecord.h"
#include "document/masks.h"
#include "graphicstest.h"

namespace {

using yvoImage::IRaster;

// Gives the bytes the engine itself writes for a raster. The tests build their expected streams
// from them, so they pin down the framing around a picture and not the engine's own format. Attach
// takes the new stream object without adding a reference, so it is freed with the pointer.
std::string GfxVojEngineBytes(IRaster* raster) {
  QByteArray bytes;
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(&bytes));
  EXPECT_EQ(S_OK, raster->SaveToStream(stream));
  return bytes.toStdString();
}

// A vector picture that keeps a text: its stored form is a 32-bit length and the bytes.
class GfxFakeVector final : public IPersistStream {
 public:
  explicit GfxFakeVector(std::string text = {}) : text(std::move(text)) {}
  // The three interfaces form one line of inheritance, so a single pointer serves them all. The
  // caller gets a reference of its own.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream) {
      *out = static_cast<IPersistStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because the member is gone once the object has deleted itself.
    const ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  // Names the class that the vector test registers its factory for, so an object read back from a
  // stream is a fake as well.
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = yvoImage::CLSID_VectorGraphic;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* stream) override {
    uint32_t length = 0;
    ULONG got = 0;
    // A read may succeed and still deliver fewer bytes, so the count is checked too. The cap of
    // 4096 keeps a wrong length from causing a huge allocation.
    if (FAILED(stream->Read(&length, 4, &got)) || got != 4 || length > 4096) return E_FAIL;
    text.resize(length);
    if (length && (FAILED(stream->Read(text.data(), length, &got)) || got != length)) return E_FAIL;
    return S_OK;
  }
  // For "lines" this writes the length 5 in four bytes and then five characters, nine bytes in
  // all.
  STDMETHODIMP Save(IStream* stream, BOOL) override {
    const uint32_t length = uint32_t(text.size());
    ULONG written = 0;
    stream->Write(&length, 4, &written);
    return stream->Write(text.data(), length, &written);
  }
  // Must agree with what Save writes: 4 + 5 = 9 for "lines".
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 4 + text.size();
    return S_OK;
  }
  std::string text;

 private:
  // The creator holds the first reference and has to release it or hand it over with Attach.
  ULONG refs = 1;
};

// Makes fake vectors, or holders that take any source and answer the engine's holder's image.
class GfxFakeFactory final : public IClassFactory {
 public:
  explicit GfxFakeFactory(bool holder) : holder(holder) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the factories are static objects of the test, and no Release
  // may delete them.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** out) override {
    if (!holder) {
      GfxFakeVector* vector = new GfxFakeVector();
      const HRESULT hr = vector->QueryInterface(iid, out);
      // The new object starts with one reference and a successful query adds the caller's. Giving
      // up the first leaves the caller as sole owner, or deletes the object if the query failed.
      vector->Release();
      return hr;
    }
    GfxFakeHolder* made = new GfxFakeHolder();
    const HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  class GfxFakeHolder final : public yvoImage::IPictureHolder2 {
   public:
    // Wraps the engine's own holder. If that cannot be created, real stays null and QueryInterface
    // answers E_NOINTERFACE for everything but the two interfaces served here.
    GfxFakeHolder() {
      CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL, IID_IUnknown,
                       reinterpret_cast<void**>(&real));
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      if (iid == IID_IUnknown || iid == yvoImage::IID_IPictureHolder2) {
        *out = static_cast<yvoImage::IPictureHolder2*>(this);
        AddRef();
        return S_OK;
      }
      // Other interfaces come straight from the engine's holder, so queries on the returned
      // pointer go to that object and not back to this one.
      return real ? real->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
      const ULONG left = --refs;
      if (!left) delete this;
      return left;
    }
    STDMETHODIMP GetSource(IUnknown** source) override {
      *source = nullptr;
      return S_OK;
    }
    // Takes any source and drops it, so a fake vector, which the engine does not know, is
    // accepted.
    STDMETHODIMP SetSource(IUnknown*) override { return S_OK; }

   private:
    CComPtr<IUnknown> real;
    ULONG refs = 1;
  };
  bool holder;
};

// Works on a job with a file name, since saving, reopening and the folders beside the job depend
// on one. The helpers read the job's storage directly, so the tests see the stored bytes and not
// the back end's view of them.
class GraphicsVojTest : public GfxJobFile {
 protected:
  void SetUp() override {
    GfxJobFile::SetUp();
    ASSERT_TRUE(New());
  }

  CComPtr<IStorage> Graphics() { return job->OpenStorage(job->storage, u"@Graphics", false); }
  bool HasStream(const CString& name) {
    // The storage is probed before it is opened, so a job without "@Graphics" gives a plain false.
    return job->ProbeStorage(job->storage, u"@Graphics") && job->ProbeStream(Graphics(), name.GetString());
  }
  std::string Bytes(const CString& name) {
    return GfxStreamBytes(job->OpenStream(Graphics(), name.GetString(), false));
  }

  // A job field of the graphic kind, and a folder field of the same kind.
  void AddGraphicFields() {
    CDetailFields jobFields, folderFields;
    CDetailField field;
    field.ID = CObjectID(u"F1");
    field.Name = u"Logo";
    field.Type = DETAIL_TYPE_GID;
    jobFields.Add(field);
    // The same field object is used again, so the graphic type set above carries over to the
    // folder's field.
    field.ID = CObjectID(u"F2");
    field.Name = u"Crest";
    folderFields.Add(field);
    job->SetJobFieldSet(jobFields);
    job->SetFolderFieldSet(folderFields);
  }
  void SetJobLogo(const CString& key) {
    // Starts from an empty set of values, so the new key replaces the one the job held before.
    CDetailValues values;
    values.SetValue(u"F1", _variant_t(key.GetString()));
    job->SetJobDetails(values);
  }
};

TEST_F(GraphicsVojTest, TheStreamAndTheListByteForByteAndOneStreamPerContent) {
  CComPtr<IRaster> picture = GfxPicture(4, 3, 0x336699);
  CComPtr<IRaster> mask = GfxPicture(4, 3, 0x808080);
  const CGraphic graphic(picture, mask, RECT{});
  const CString key = job->AddGraphic(graphic, nullptr);
  const std::string engine = GfxVojEngineBytes(picture);
  // The record is a schema word, the kind, the mask colour with 0xFFFFFFFF for none, the mask
  // picture, a second schema word, then draft and full picture, each behind its length. A 4 by 3
  // picture needs no reduction, so both copies are equal. The first word is 2 here, where a mask
  // picture follows, and 1 in the vector record further down, which has none. The explicit lengths
  // are needed because the literals begin with a zero byte.
  const std::string expected = std::string("\x00\x02", 2) + GfxU32(1) + GfxU32(0xFFFFFFFF) +
                               GfxVojEngineBytes(mask) + std::string("\x00\x01", 2) +
                               GfxU32(uint32_t(engine.size())) + engine + GfxU32(uint32_t(engine.size())) +
                               engine;
  EXPECT_EQ(Bytes(u"-" + key), expected);
  // The key is the digest of that record, in the job file's 22 characters.
  BYTE digest[16];
  // The digest has 128 bits, which fit into 22 characters of six bits each.
  MD5Digest(digest, expected.data(), expected.size());
  EXPECT_EQ(key, CString(FormatGID(digest).GetString()));
  EXPECT_EQ(key.GetLength(), 22);
  EXPECT_TRUE(job->IsModified());

  // The flag is cleared so the check below tells whether adding known content changes the job. It
  // must not, as no stream is written.
  job->SetModified(false);
  EXPECT_EQ(job->AddGraphic(CGraphic(GfxPicture(4, 3, 0x336699), mask, RECT{}), nullptr), key);
  EXPECT_FALSE(job->IsModified());
  EXPECT_EQ(job->GetAllGraphics(), std::vector<CString>{key});

  const CString logo(u"C:\\art\\logo.png");
  const CString other = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x00FF00), RECT{}), &logo);
  ASSERT_TRUE(job->SaveDocument());
  // An entry holds the key and the source, each behind a length byte: 22 for the key, 0 for no
  // source, and 15 for the path of the logo below.
  const std::string entries = std::string("\x00\x01", 2) + char(22) + CStringA(key).GetString() +
                              std::string("\x00\x01", 2) + std::string(1, '\0') + std::string(1, '\0') +
                              GfxU32(0) + GfxU32(0);
  const std::string withSource = std::string("\x00\x01", 2) + char(22) + CStringA(other).GetString() +
                                 std::string("\x00\x01", 2) + char(logo.GetLength()) +
                                 CStringA(logo).GetString() + std::string(1, '\0') + GfxU32(0) + GfxU32(0);
  // The list is sorted by object ID and not by the order of adding. Keys are digests, so the test
  // works out which one comes first.
  const bool keyFirst = CObjectID(key) < CObjectID(other);
  EXPECT_EQ(Bytes(u"@List"), std::string("\x00\x01\x00\x01", 4) + GfxU32(2) +
                                 (keyFirst ? entries + withSource : withSource + entries));
  // Only after reopening do the names come from the stored list.
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(job->GetGraphicName(other), logo);
  EXPECT_EQ(job->GetGraphicName(key), CString());
  EXPECT_EQ(job->LoadGraphic(key, false).graphic.GetKind(), CGraphic::kRaster);
}

TEST_F(GraphicsVojTest, StrippingPathsKeepsOnlyTheGraphicsFileNamesAndLeavesTheJobUnmodified) {
  // One path with backslashes, one with slashes and one bare name: both separators must be cut at,
  // and a name without a folder stays as it is.
  const CString logo(u"C:\\art\\logo.png"), seal(u"/art/seals/seal.png"), bare(u"crest.png");
  const CString a = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x00FF00), RECT{}), &logo);
  const CString b = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x0000FF), RECT{}), &seal);
  const CString c = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0xFF0000), RECT{}), &bare);
  // Adding graphics has marked the job as modified. Without this line the last check would say
  // nothing about StripPaths.
  job->SetModified(false);
  job->StripPaths();
  EXPECT_EQ(job->GetGraphicName(a), CString(u"logo.png"));
  EXPECT_EQ(job->GetGraphicName(b), CString(u"seal.png"));
  EXPECT_EQ(job->GetGraphicName(c), bare);
  EXPECT_FALSE(job->IsModified());
}

TEST_F(GraphicsVojTest, ASourceFileServesTheFullPictureWithTheStoredMaskAndTheDraftStandsInWhenItIsGone) {
  // A folder named after the job file with "#graphics" added is searched, so the bare name
  // "seal.png" is enough to find the picture.
  std::filesystem::create_directories(dir.path() / "job#graphics");
  const CString source = GfxWriteImage(dir.path() / "job#graphics" / "seal.png", 0xFF0000, "PNG", 40);
  const CString name(u"seal.png");
  const CString key = job->AddGraphic(
      CGraphic(GfxPicture(40, 4, 0xFF0000), CGraphic::Mask{0x0000FF, nullptr}, RECT{}), &name);
  // Only the draft is stored: the full length is 0.
  const std::string stored = Bytes(u"-" + key);
  ASSERT_GE(stored.size(), 14u);
  // The draft's length stands at byte 12, after the schema word, kind, mask colour and second
  // schema word: 2 + 4 + 4 + 2. It is stored low byte first, and the casts to BYTE keep values
  // above 127 from turning negative. The draft starts at 16, so what follows it is the full
  // picture's length.
  const uint32_t draftLength = uint32_t(BYTE(stored[12])) | uint32_t(BYTE(stored[13])) << 8 |
                               uint32_t(BYTE(stored[14])) << 16 | uint32_t(BYTE(stored[15])) << 24;
  EXPECT_EQ(stored.substr(16 + draftLength), GfxU32(0));
  EXPECT_EQ(job->GetGraphicFile(key), source);

  const CGraphicRecord full = job->LoadGraphic(key, true);
  ASSERT_EQ(full.graphic.GetKind(), CGraphic::kRaster);
  // The PNG carries no mask, so the colour must come from the stored record.
  EXPECT_EQ(full.graphic.GetMaskValue(), 0x0000FF);
  EXPECT_EQ(full.path, source);
  EXPECT_EQ(full.name, name);
  // Identity: "graphic", a zero byte, the key and the full flag.
  EXPECT_EQ(full.identity, MakeGraphicIdentity("graphic", key, 1));
  EXPECT_EQ(job->LoadGraphic(key, true).graphic.GetRaster(), full.graphic.GetRaster());

  // Without clearing the cache, the record loaded just above could answer and the missing file
  // would go unnoticed.
  job->graphicFullCache.Clear();
  std::filesystem::remove(dir.path() / "job#graphics" / "seal.png");
  const CGraphicRecord fallback = job->LoadGraphic(key, true);
  ASSERT_EQ(fallback.graphic.GetKind(), CGraphic::kRaster);
  // The draft of this small picture was not reduced, so it has the full width of 40.
  EXPECT_EQ(GfxWidth(fallback.graphic.GetRaster()), 40);
  EXPECT_EQ(fallback.graphic.GetMaskValue(), 0x0000FF);

  // A list entry whose stream is gone reads empty.
  job->DestroyChildElement(Graphics(), (u"-" + key).GetString());
  job->graphicDraftCache.Clear();
  EXPECT_EQ(job->LoadGraphic(key, false).graphic.GetKind(), CGraphic::kEmpty);
}

TEST_F(GraphicsVojTest, TheSaveDropsGraphicsNoValueHoldsAnyMore) {
  AddGraphicFields();
  const CString kept = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x111111), RECT{}), nullptr);
  const CString dropped = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x222222), RECT{}), nullptr);
  const CString loose = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x333333), RECT{}), nullptr);
  // The job holds one graphic, the folder below holds another, and no value refers to the third.
  SetJobLogo(dropped);
  CDetailValues crest;
  crest.SetValue(u"F2", _variant_t(kept.GetString()));
  job->AddFolderWithDetails(CString(), u"Class 1", crest);
  ASSERT_TRUE(job->SaveDocument());
  ASSERT_TRUE(Reopen());  // the snapshot: both held keys
  job->RemoveGraphic(loose);
  // Added after the snapshot was taken and never put into a value.
  const CString later = job->AddGraphic(CGraphic(GfxPicture(2, 2, 0x444444), RECT{}), nullptr);

  // The job's value moves to the folder's key: the job's old graphic goes, the folder's stays.
  SetJobLogo(kept);
  // The save compares the snapshot with the values held now. The job's old key was in it and is
  // held no more, so its stream goes; the folder's key is still held and stays.
  ASSERT_TRUE(job->SaveDocument());
  EXPECT_FALSE(HasStream(u"-" + dropped));
  EXPECT_TRUE(HasStream(u"-" + kept));
  // Added and dropped between two saves: never in a snapshot, so it stays.
  EXPECT_TRUE(HasStream(u"-" + later));
  // Gone through RemoveGraphic, not through the purge.
  EXPECT_FALSE(HasStream(u"-" + loose));
  ASSERT_TRUE(Reopen());
  std::vector<CString> left = job->GetAllGraphics();
  // Both lists are sorted because the order of the keys depends on their digests.
  std::sort(left.begin(), left.end());
  std::vector<CString> expected{kept, later};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  const CGraphicRecord plain = job->LoadGraphic(kept, false);
  ASSERT_EQ(plain.graphic.GetKind(), CGraphic::kRaster);
  // -1 means that the graphic has no mask colour.
  EXPECT_EQ(plain.graphic.GetMaskValue(), -1);
  EXPECT_EQ(GfxWidth(job->LoadGraphic(kept, true).graphic.GetRaster()), 2);
}

TEST_F(GraphicsVojTest, FilesAreFoundThroughTheFoldersAndBesideTheJob) {
  std::filesystem::create_directories(dir.path() / "job" / "sub");
  std::filesystem::create_directories(dir.path() / "job#images");
  std::filesystem::create_directories(dir.path() / "shared");
  GfxWriteImage(dir.path() / "job" / "a.png", 0x1, "PNG");
  GfxWriteImage(dir.path() / "job" / "sub" / "b.png", 0x2, "PNG");
  GfxWriteImage(dir.path() / "job#images" / "c.png", 0x3, "PNG");
  GfxWriteImage(dir.path() / "shared" / "d.png", 0x4, "PNG");
  GfxWriteImage(dir.path() / "e.png", 0x5, "PNG");
  // The first two entries give no usable folder and must not stop the search: d.png is still found
  // through the last entry. The relative entry counts from the job file's folder, so b.png is
  // found for the named job and not for the untitled one.
  SearchFolders::Set(SearchFolders::Graphics, SearchFolders::ProgramSlot,
                     {u"\\\\", u"\\\\server", u"@\\@+", u"./job/sub", GfxWide(dir.path() / "shared")});
  // Each name is tried twice, with the named job and with an untitled one. Without a job file
  // there is nothing to search beside, so just the absolute folder still gives a result. For
  // "x\e.png" the folder part is dropped and the file is found next to the job.
  struct Case {
    const char16_t* name;
    std::filesystem::path titled;  // empty: not found
    std::filesystem::path untitled;
  } cases[] = {{u"a.png", dir.path() / "job" / "a.png", {}},
               {u"b.png", dir.path() / "job" / "sub" / "b.png", {}},
               {u"c.png", dir.path() / "job#images" / "c.png", {}},
               {u"d.png", dir.path() / "shared" / "d.png", dir.path() / "shared" / "d.png"},
               {u"x\\e.png", dir.path() / "e.png", {}},
               {u"none.png", {}, {}}};
  for (const Case& c : cases)
    EXPECT_EQ(job->GetGraphicPath(c.name), c.titled.empty() ? CString() : GfxWide(c.titled))
        << CStringToUtf8(c.name);
  job->SetModified(false);
  job->CloseDocument();
  ASSERT_TRUE(New(false));
  for (const Case& c : cases)
    EXPECT_EQ(job->GetGraphicPath(c.name), c.untitled.empty() ? CString() : GfxWide(c.untitled))
        << "untitled " << CStringToUtf8(c.name);
  // A full path to an existing file is taken as it stands, even in an untitled job.
  EXPECT_EQ(job->GetGraphicPath(GfxWide(dir.path() / "e.png")), GfxWide(dir.path() / "e.png"));
}

TEST_F(GraphicsVojTest, AVectorAnswersFullRequestsFromItsStream) {
  // Static, because the registration keeps pointers to the factories and their reference counts do
  // not keep them alive.
  static GfxFakeFactory vectors(false), holders(true);
  DWORD vectorCookie = 0, holderCookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(yvoImage::CLSID_VectorGraphic, &vectors, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &vectorCookie));
  ASSERT_EQ(S_OK, CoRegisterClassObject(yvoImage::CLSID_ImageHolder2, &holders, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &holderCookie));
  std::filesystem::create_directories(dir.path() / "job#graphics");
  // A raster file under the source's name: if the loader preferred it, the kind below would not be
  // a vector.
  GfxWriteImage(dir.path() / "job#graphics" / "outline.png", 0x00FF00, "PNG", 5);
  CComPtr<IUnknown> vector;
  vector.Attach(static_cast<IPersistStream*>(new GfxFakeVector("lines")));
  const CString name(u"outline.png");
  const CString key = job->AddGraphic(CGraphic(CGraphic::Vector{vector}, RECT{}), &name);
  // Kind 2, no mask, then the picture part: schema word, length and the stored form.
  const std::string stored = std::string("\x00\x01", 2) + GfxU32(2) + GfxU32(0xFFFFFFFF) +
                             std::string("\x00\x01", 2) + GfxU32(9) + GfxU32(5) + "lines";
  EXPECT_EQ(Bytes(u"-" + key), stored);
  // A file of the source's name exists, yet the stream answers.
  for (bool full : {true, false}) {
    const CGraphicRecord record = job->LoadGraphic(key, full);
    ASSERT_EQ(record.graphic.GetKind(), CGraphic::kVector) << full;
    CComPtr<IPersistStream> persist;
    record.graphic.GetVector()->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    // The cast holds because the registered factory is what creates the vectors here.
    EXPECT_EQ(static_cast<GfxFakeVector*>(persist.p)->text, "lines");
  }
  // The registrations outlast the test unless revoked, and later tests would then get the fakes.
  CoRevokeClassObject(vectorCookie);
  CoRevokeClassObject(holderCookie);
}

}  // namespace
