/*
 * Checks how lookup-table records and their lists are written, read back, kept in the profile and
 * applied to rasters. Records go through memory archives, and several tests change single bytes
 * there before reading, so they depend on the stored layout: a record ends in a marker byte and a
 * four-byte length, followed by the object if there is one. The list tests use the LUTs section
 * under the registry key that SetUp selects. The raster tests turn, mirror and recolour tiny
 * pictures and compare pixels, with small COM classes of their own that hide an interface, record
 * calls or fail on demand.
 */
#include "document/images/lut.h"

#include <gtest/gtest.h>

#include "core/archive.h"
#include "document/images/imageorientation.h"
#include "document/imageslist.h"
#include "platform/imaging/rasterfixture.h"
#include "registry/profile.h"

namespace {

using namespace yvoImage;

// Builds 1024 bytes, four runs of 256. The first run inverts, so entry 10 holds 245; the other
// three count upwards from the seed, so with seed 5 entry 256 holds (256 + 5) % 256 = 5. Different
// seeds give tables that can be told apart, and seed 0 makes those three runs the identity. The
// caller owns the array and must clear the variant.
VARIANT Tables(BYTE seed) {
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
  BYTE* data = nullptr;
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  for (int i = 0; i < 1024; ++i) data[i] = i < 256 ? BYTE(255 - i) : BYTE((i + seed) % 256);
  SafeArrayUnaccessData(v.parray);
  return v;
}

// The bytes are copied out because the archive's buffer goes away with the archive on return.
std::vector<BYTE> Written(const std::function<void(Archive&)>& write) {
  ArchiveMemory ar(64);
  write(ar);
  return std::vector<BYTE>(ar.GetData(), ar.GetData() + ar.GetSize());
}

class LutRecordTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
  }
  // Gives a record that owns a table object, unlike one with only an id and a name. The variant
  // remains this function's own after put_Data, so it is cleared here.
  CLutRecord WithTables(const char16_t* id, BYTE seed) {
    CLutRecord record;
    record.id = id;
    record.name = CString(u"LUT ") + id;
    record.SetModeTwo();
    VARIANT tables = Tables(seed);
    EXPECT_EQ(S_OK, record.EnsureObject()->put_Data(tables));
    VariantClear(&tables);
    return record;
  }
  // Both outputs start as null and zero, so an entry that fills in nothing gives an empty vector.
  // The buffer handed out is the caller's to free with delete[].
  std::vector<BYTE> Stored(const char16_t* entry) {
    LPBYTE data = nullptr;
    UINT bytes = 0;
    GetProfileBinary(u"LUTs", entry, &data, &bytes);
    std::vector<BYTE> out(data, data + bytes);
    delete[] data;
    return out;
  }
};

TEST_F(LutRecordTest, RecordWithoutObject) {
  CLutRecord empty;
  empty.id = u"7";
  empty.name = u"none";
  const std::vector<BYTE> bytes = Written([&](Archive& ar) { CLutRecord::Write(ar, empty); });
  ASSERT_GE(bytes.size(), 5u);
  // The marker 0x2A ('*') and a length of zero: this is how a record without an object ends.
  EXPECT_EQ(std::vector<BYTE>({0x2A, 0, 0, 0, 0}), std::vector<BYTE>(bytes.end() - 5, bytes.end()));
  // Starts with a table, so the read has to drop the old object and not merely leave it alone.
  CLutRecord back = WithTables(u"x", 1);
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  CLutRecord::Read(ar, back);
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_EQ(CString(u"none"), back.name);

  std::vector<BYTE> bad = bytes;
  // Five bytes from the end is the marker, just before the four length bytes.
  bad[bad.size() - 5] = '+';
  ArchiveMemory badAr(bad.data(), int(bad.size()));
  EXPECT_THROW(CLutRecord::Read(badAr, back), Archive::BadSchema);
  std::vector<BYTE> lying = bytes;
  // The length is stored low byte first, so its last byte is the highest: the record now claims
  // 0x7F000000 bytes. Reading must end in EndOfFile.
  lying[lying.size() - 1] = 0x7F;  // a length far beyond the data
  ArchiveMemory lyingAr(lying.data(), int(lying.size()));
  EXPECT_THROW(CLutRecord::Read(lyingAr, back), Archive::EndOfFile);
}

TEST_F(LutRecordTest, ListRoundTripsThroughTheProfileByteForByte) {
  CLutList list;
  list.Add(WithTables(u"A1", 3));
  CLutRecord plain;
  plain.id = u"B2";
  plain.name = u"plain";
  // A record without an object between two that have one: if its end were misread, the third
  // record would not come back.
  list.Add(plain);
  list.Add(WithTables(u"C3", 9));
  list.SaveProfile(u"Print");
  const std::vector<BYTE> stored = Stored(u"Print");
  ASSERT_FALSE(stored.empty());

  CLutList loaded;
  loaded.LoadProfile(u"Print");
  ASSERT_EQ(3, loaded.GetCount());
  EXPECT_TRUE(loaded.GetAt(1).IsEmpty());
  VARIANT original, back;
  VariantInit(&original);
  VariantInit(&back);
  list.GetAt(2).GetData(original);
  loaded.GetAt(2).GetData(back);
  // Checked before the arrays are touched, since parray means nothing in a variant of another
  // type.
  ASSERT_EQ(VT_ARRAY | VT_UI1, back.vt);
  EXPECT_EQ(0, std::memcmp(original.parray->pvData, back.parray->pvData, 1024));
  VariantClear(&original);
  VariantClear(&back);
  // Saving the loaded list under another name and comparing the raw bytes also catches differences
  // that the getters would not show.
  loaded.SaveProfile(u"Copy");
  EXPECT_EQ(stored, Stored(u"Copy"));

  // Case matters; an empty record gives no data and applies nothing.
  EXPECT_FALSE(loaded.FindById(u"C3").IsEmpty());
  CLutRecord missing = loaded.FindById(u"c3");
  EXPECT_TRUE(missing.IsEmpty());
  EXPECT_TRUE(missing.id.IsEmpty());
  // Filled beforehand, so that GetData has to empty the variant; an untouched one would still hold
  // the array.
  VARIANT data = Tables(0);
  missing.GetData(data);
  EXPECT_EQ(VT_EMPTY, data.vt);
  auto raster = MakeRaster(2, 1, Distinct);
  EXPECT_FALSE(ApplyLutData(data, raster));
  EXPECT_EQ(Distinct(0, 0), Pixels(raster).pixel(0, 0));
}

TEST_F(LutRecordTest, DamagedListsKeepWhatWasGood) {
  CLutList list;
  for (const char16_t* id : {u"1", u"2", u"3"}) {
    CLutRecord r;
    r.id = id;
    r.name = u"n";
    list.Add(r);
  }
  std::vector<BYTE> bytes = Written([&](Archive& ar) { CLutList::Write(ar, list); });
  // The list starts with a two-byte word and a four-byte count. The ids and names are equally
  // long, so the rest divides evenly by three.
  const size_t recordSize = (bytes.size() - 6) / 3;
  bytes[6 + recordSize + recordSize - 5] = '#';  // the second record's marker
  CLutList read;
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  CLutList::Read(ar, read);
  // The third record is lost too: reading goes on right after the wrong marker, where the second
  // record's four length bytes still stand, so it is out of step from there.
  ASSERT_EQ(1, read.GetCount());
  EXPECT_EQ(CString(u"1"), read.GetAt(0).id);

  // A list of another version is refused whole, in the profile too.
  bytes[1] = 0x02;
  // The list word 0x0100 is stored low byte first, so the changed second byte makes it 0x0200. The
  // entry already in the list must survive the refused load, as it must when the profile has no
  // such entry.
  WriteProfileBinary(u"LUTs", u"Version2", bytes.data(), UINT(bytes.size()));
  CLutList kept;
  kept.Add(list.GetAt(0));
  kept.LoadProfile(u"Version2");
  EXPECT_EQ(1, kept.GetCount());
  kept.LoadProfile(u"Missing");
  EXPECT_EQ(1, kept.GetCount());

  // A static call that nevertheless empties lists still in scope, here both kept and list.
  CLutList::ReleaseAll();
  EXPECT_EQ(0, kept.GetCount());
  EXPECT_EQ(0, list.GetCount());
}

// A list of three records whose middle one is damaged as the case says.
std::vector<BYTE> LutListWithDamagedMiddle(const std::function<void(Archive&)>& damaged) {
  auto plain = [](Archive& ar, const char16_t* id) {
    CLutRecord record;
    record.id = id;
    record.name = u"n";
    CLutRecord::Write(ar, record);
  };
  // Writes the list by hand in the layout of CLutList::Write. The count stays three, and the
  // middle record has a sound id and name; the case supplies everything from the marker on.
  return Written([&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteDword(DWORD(3));
    plain(ar, u"1");
    WriteObjectID(ar, CObjectID(u"2"));
    ar.WriteString(CString(u"n"));
    damaged(ar);
    plain(ar, u"3");
  });
}

TEST_F(LutRecordTest, DroppedRecordsLetTheNextOneBeRead) {
  struct Case {
    const char* what;
    std::function<void(Archive&)> damage;
  };
  const Case cases[] = {
      {"a wrong marker: the next record starts right after it", [](Archive& ar) { ar.WriteByte(BYTE('#')); }},
      {"an object of a class nobody serves: its bytes are passed",
       [](Archive& ar) {
         // Sixteen bytes stand where the class id belongs; the last four of the twenty are zero
         // because the initialiser leaves them out. The length written before them lets the reader
         // step over an object it cannot create.
         static const BYTE unknownClass[20] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         ar.WriteByte(BYTE('*'));
         ar.WriteDword(DWORD(sizeof unknownClass));
         ar.Write(unknownClass, int(sizeof unknownClass));
       }},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = LutListWithDamagedMiddle(c.damage);
    CLutList read;
    ArchiveMemory ar(bytes.data(), int(bytes.size()));
    CLutList::Read(ar, read);
    ASSERT_EQ(2, read.GetCount()) << c.what;
    EXPECT_EQ(CString(u"1"), read.GetAt(0).id) << c.what;
    EXPECT_EQ(CString(u"3"), read.GetAt(1).id) << c.what;
  }
}

TEST_F(LutRecordTest, OrientationRecordInTheImageRecord) {
  CImageRecord record;
  const ImageOrientation defaults = ImageOrientation::Get(record);
  EXPECT_FALSE(defaults.IsSet());
  EXPECT_EQ(3, defaults.sharpen.Kernel);
  EXPECT_EQ(100, defaults.sharpen.Strength);
  // Sharpening alone is enough to count as set, even with no turn, flip or table.
  ImageOrientation sharpOnly;
  sharpOnly.sharpen.On = true;
  EXPECT_TRUE(sharpOnly.IsSet());

  // Applied first so that the shorter values overwrite a longer block; the long id and the table
  // would leave bytes behind if the old block were not replaced whole.
  ImageOrientation longer;
  longer.orientation = 3;
  longer.flipVertical = true;
  longer.lut = WithTables(u"a-rather-long-identifier-of-a-table", 5);
  ImageOrientation::Apply(record, longer);
  EXPECT_TRUE(ImageOrientation::Get(record).IsSet());

  ImageOrientation shorter;
  shorter.orientation = 1;
  shorter.flipHorizontal = true;
  shorter.lut.id = u"s";
  shorter.sharpen = SharpenValues{true, 5, 80};
  ImageOrientation::Apply(record, shorter);
  // The last four bytes are two words, low byte first: kernel 5 as 05 00 and strength 80 as 50 00.
  EXPECT_EQ(std::vector<BYTE>({0x2A, 0x00, 0x01, 0x01, 0x05, 0x00, 0x50, 0x00}),
            record.StoredBlock.Sharpening);
  const std::vector<BYTE> lutOnly = Written([&](Archive& ar) { CLutRecord::Write(ar, shorter.lut); });
  EXPECT_EQ(lutOnly, record.StoredBlock.Lut) << "nothing of the longer record is left";
  const ImageOrientation back = ImageOrientation::Get(record);
  EXPECT_EQ(1u, back.orientation);
  EXPECT_FALSE(back.flipVertical);
  EXPECT_TRUE(back.flipHorizontal);
  EXPECT_EQ(CString(u"s"), back.lut.id);
  // The id came back, yet the record counts as empty: what matters is the table object, not the
  // id.
  EXPECT_TRUE(back.lut.IsEmpty());
  EXPECT_TRUE(back.sharpen.On);
  EXPECT_EQ(80, back.sharpen.Strength);
}

// A raster that hides its tools, as older engines' images do.
class WithoutTools : public IUnknown {
 public:
  // Takes no reference, so the inner raster has to outlive this wrapper.
  explicit WithoutTools(IRaster* inner) : m_inner(inner) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == uuidof<IImageTools>()) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Answers with the wrapper itself; handing out the inner raster's IUnknown would give a caller
    // a way round to the tools.
    if (iid == IID_IUnknown) {
      *ppv = this;
      return S_OK;
    }
    // Other interfaces come straight from the inner raster, so changes made through the wrapper
    // show in the raster the test holds.
    return m_inner->QueryInterface(iid, ppv);
  }
  // The counts are constants because the wrapper lives on the test's stack and no Release may
  // destroy it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

 private:
  IRaster* m_inner;
};

TEST_F(LutRecordTest, OrientationWithAndWithoutTheTools) {
  const QImage original = [&] {
    auto r = MakeRaster(3, 2, Distinct);
    return Pixels(r);
  }();
  // Turns are quarter turns. The row that has both a turn and a flip fixes the order without the
  // tools: mirroring left to right and then rotating by 90 degrees equals rotating first and then
  // flipping top to bottom, so here the turn comes before the flip. The rows with a single
  // operation cannot show that.
  struct Case {
    uint32_t turns;
    bool vertical, horizontal;
    QImage expected;  // without the tools
  } cases[] = {
      {0, true, false, original.mirrored(false, true)},
      {0, false, true, original.mirrored(true, false)},
      {1, true, false, original.mirrored(true, false).transformed(QTransform().rotate(90))},
      {2, false, false, original.transformed(QTransform().rotate(180))},
  };
  for (const Case& c : cases) {
    ImageOrientation o;
    o.orientation = c.turns;
    o.flipVertical = c.vertical;
    o.flipHorizontal = c.horizontal;
    auto raster = MakeRaster(3, 2, Distinct);
    WithoutTools hidden(raster);
    ASSERT_TRUE(ApplyImageOrientation(&hidden, o));
    // QImage takes pictures of different formats as unequal, and a transformed picture may come
    // back in another format, so both sides are converted first.
    EXPECT_EQ(c.expected.convertToFormat(QImage::Format_RGB32),
              Pixels(raster).convertToFormat(QImage::Format_RGB32))
        << c.turns << c.vertical << c.horizontal;
  }

  // With the tools: flips first, then the turn; the LUT and the sharpening after them.
  ImageOrientation o;
  o.orientation = 2;
  o.flipVertical = true;
  // Seed 0 leaves the other three runs as the identity, so only the inverting run changes a value.
  // The picture is one flat grey, so neither the turn and flip nor the sharpening alters the
  // result.
  o.lut = WithTables(u"t", 0);
  o.sharpen.On = true;
  auto raster = MakeRaster(3, 2, [](int, int) { return qRgb(10, 10, 10); });
  ASSERT_TRUE(ApplyImageOrientation(raster, o));
  EXPECT_EQ(qRgb(245, 245, 245), Pixels(raster).pixel(0, 0)) << "the table turned 10 into 245";
}

// A raster of the engine that notes how the row processor handed to it answers before it runs.
class ProcessorProbe : public CRaster {
 public:
  // Questions the processor first and then passes the call on, so the picture is still mirrored
  // and the test can check both the answers and the pixels.
  STDMETHODIMP Process(IBitmapProcess* processor, LONG mode) override {
    BSTR text = nullptr;
    nameResult = processor->GetName(&text);
    name = CString(text ? text : u"");
    SysFreeString(text);
    // Asks for one index more than the flip processor has values for, to see how it answers past
    // its last parameter.
    for (SHORT index = 0; index < 3; ++index) {
      VARIANT value;
      VariantInit(&value);
      parameterResults.push_back(processor->GetParameter(index, &value));
      parameterTypes.push_back(value.vt);
      // iVal is read only when the type says it is there; otherwise a 0 keeps the three vectors
      // the same length.
      parameters.push_back(value.vt == VT_I2 ? value.iVal : 0);
      VariantClear(&value);
    }
    return CRaster::Process(processor, mode);
  }
  HRESULT nameResult = E_FAIL;
  CString name;
  std::vector<HRESULT> parameterResults;
  std::vector<VARTYPE> parameterTypes;
  std::vector<SHORT> parameters;
};

TEST_F(LutRecordTest, RowsAreMirroredByTheFlipProcessor) {
  CComPtr<IRaster> raster;
  ASSERT_EQ(S_OK, velmora::com::CreateObject<ProcessorProbe>(nullptr, uuidof<IRaster>(),
                                                             reinterpret_cast<void**>(&raster)));
  const QImage original = Pixels(MakeRaster(3, 2, Distinct));
  CRaster::FromInterface(raster)->SetPixels(original);
  ASSERT_TRUE(MirrorRows(raster));
  EXPECT_EQ(original.mirrored(true, false), Pixels(raster));
  const auto* probe = dynamic_cast<ProcessorProbe*>(CRaster::FromInterface(raster));
  ASSERT_NE(nullptr, probe);
  EXPECT_EQ(S_OK, probe->nameResult);
  EXPECT_EQ(CString(), probe->name);
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK}), probe->parameterResults);
  // The index past the end is no error: the call succeeds and leaves the variant empty.
  EXPECT_EQ((std::vector<VARTYPE>{VT_I2, VT_I2, VT_EMPTY}), probe->parameterTypes);
  EXPECT_EQ((std::vector<SHORT>{1, 5, 0}), probe->parameters);
}

}  // namespace

namespace {

// A table object that runs out of memory while it saves itself.
class ExhaustedLut : public yvoImage::ILut, public IPersistStream {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    // The object has two COM bases, each with its own IUnknown part. IUnknown is answered through
    // the ILut part each time, so its identity is a single pointer.
    if (iid == IID_IUnknown || iid == uuidof<yvoImage::ILut>()) *ppv = static_cast<yvoImage::ILut*>(this);
    if (iid == uuidof<IPersistStream>()) *ppv = static_cast<IPersistStream*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // Counts but never deletes, since the object is a local of the test.
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = yvoImage::CLSID_Lut;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  // Throws instead of returning a failure code, so the code that saves the list has to cope with a
  // C++ exception coming out of a COM call.
  STDMETHODIMP Save(IStream*, BOOL) override { throw std::bad_alloc(); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Mode(LONG) override { return S_OK; }
  STDMETHODIMP put_Data(VARIANT) override { return S_OK; }
  STDMETHODIMP GetData(VARIANT*) override { return E_NOTIMPL; }
// The interface's reserved methods need bodies, or the class would stay abstract and could not be
// created.
#define STUB(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
  STUB(3)
  STUB(4)
  STUB(5) STUB(6) STUB(7) STUB(8) STUB(9) STUB(10) STUB(13) STUB(14) STUB(15) STUB(16) STUB(17) STUB(18)
      STUB(19)
#undef STUB

          private : ULONG m_refs = 1;
};

TEST_F(LutRecordTest, FailedSaveKeepsTheStoredList) {
  CLutList good;
  good.Add(WithTables(u"G", 1));
  good.SaveProfile(u"Kept");
  const std::vector<BYTE> stored = Stored(u"Kept");
  // Declared before the list and the record that point to it, so it is destroyed after them.
  ExhaustedLut exhausted;
  CLutList failing;
  // A good record goes first, so part of the list is already written when the second one fails.
  failing.Add(good.GetAt(0));
  CLutRecord bad;
  bad.id = u"X";
  bad.object = &exhausted;
  failing.Add(bad);
  failing.SaveProfile(u"Kept");
  EXPECT_EQ(stored, Stored(u"Kept")) << "no partial list over a good one";
  failing.Clear();
}

}  // namespace
