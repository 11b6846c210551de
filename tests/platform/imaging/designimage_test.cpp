/*
 * Exercises design images through their COM interfaces: pages are built, changed, saved, reloaded
 * and cloned, and the outcome is compared with saved bytes, digests, placements or a plain model.
 * The fixture registers the engine classes before a test body runs, since objects are then created
 * by class ID. Its Saved helper turns an image into bytes, and equality of those bytes is the
 * usual measure that a copy or a reload lost nothing. SamplePage supplies a page of known size and
 * items, and several tests depend on its numbers and item order. Later tests cover the items
 * placed on pages, change events and parsing.
 */
#include "imaging/designimage.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "com/comdef.h"
#include "com/streams.h"
#include "savedbytes.h"
#include "storage/storage.h"
#include "support/testsupport.h"

using namespace yvoImage;

namespace designimage_test {

// The caller owns the string and releases it with SysFreeString.
BSTR Text(const char16_t* s) { return SysAllocString(s); }

// Gives a string variant, the form that addresses an item by name; a number in the variant
// addresses it by index, counted from zero.
_variant_t Name(const char16_t* s) { return _variant_t(reinterpret_cast<const WCHAR*>(s)); }

class DesignImageTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs with
  // unregistered classes.
  void SetUp() override { ASSERT_EQ(S_OK, RegisterEngineClasses()); }

  // A failed creation is reported but does not stop the test, because a fatal assertion cannot be
  // used in a function that returns a value. The result is then null, so callers that go on to use
  // it may assert it first.
  template <class I>
  static CComPtr<I> Create(REFCLSID clsid) {
    CComPtr<I> object;
    EXPECT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)));
    return object;
  }
  // Gives null both for a null object and for an interface the object does not support, so tests
  // can also use it to ask whether an interface is there. The reference from QueryInterface passes
  // to the returned pointer.
  template <class I>
  static CComPtr<I> As(IUnknown* object) {
    CComPtr<I> result;
    if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
    return result;
  }
  // Each call writes to a fresh memory stream, so results of two calls can be compared directly.
  // TRUE lets the stream free its memory on its last release.
  static std::string Saved(IImage* image) {
    CComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    EXPECT_EQ(S_OK, image->Save(stream, 0, 0, 0));
    return StreamBytes(stream);
  }

  static CComPtr<ITextObject> NewText(const char16_t* s) {
    auto text = Create<ITextObject>(CLSID_Text);
    BSTR b = Text(s);
    // The length is passed in characters without the terminator, 5 for "Hello".
    EXPECT_EQ(S_OK, text->SetText(b, LONG(SysStringLen(b))));
    SysFreeString(b);
    return text;
  }

  // A page with a size, a named value and two items, one of them a text.
  static CComPtr<IImage> SamplePage() {
    auto image = Create<IImage>(CLSID_DesignTemplate);
    // Other tests calculate from this 8 by 2 inch size, so changing it changes their expected
    // placements.
    ImageSize size{Inch, 8, 2, 0};
    EXPECT_EQ(S_OK, image->SetSize(&size));
    BSTR name = Text(u"featured-text");
    EXPECT_EQ(S_OK, image->SetNamedValue(name, Name(u"value")));
    SysFreeString(name);
    auto composite = As<IImageComposite>(image);
    ItemFrameRecord record;
    record.kind = 1;
    // Relative units are fractions of the page: the centre lies at a quarter of its width and half
    // its height, and the item is half as wide and fully as high as the page.
    record.frame = {Relative, 0.25, 0.5, 0.5, 1, 0};
    BSTR itemName = Text(u"caption");
    // An empty position variant appends, so this item gets index 0. The temporary text pointer
    // lives until the call has returned.
    EXPECT_EQ(S_OK, composite->AddItem(_variant_t(), itemName, nullptr, &record, NewText(u"Hello")));
    SysFreeString(itemName);
    // The second item has a frame but neither a name nor an object. Its angle of 0.25 is what the
    // tests recognise it by.
    TYvoFrame<> second{Inch, 6, 1, 2, 2, 0.25};
    EXPECT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, &second, nullptr, nullptr));
    return image;
  }
};

TEST_F(DesignImageTest, ItemsFramesRecordsAndNames) {
  auto image = SamplePage();
  auto names = As<IImageItemNames>(image);
  ASSERT_TRUE(names);
  LONG count = 0;
  ASSERT_EQ(S_OK, names->GetItemCount(&count));
  EXPECT_EQ(count, 2);

  ItemFrameRecord record;
  ASSERT_EQ(S_OK, names->GetItemRecord(Name(u"caption"), &record));
  EXPECT_EQ(record.kind, 1);
  EXPECT_EQ(record.frame.units, Relative);
  TYvoFrame<> frame;
  // Index 1 is the second item, which the angle confirms.
  ASSERT_EQ(S_OK, names->GetItemFrame(_variant_t(1L), &frame));
  EXPECT_EQ(frame.angle, 0.25);

  _variant_t name;
  ASSERT_EQ(S_OK, names->GetItemName(_variant_t(1L), &name));
  EXPECT_EQ(name.vt, VT_EMPTY);  // unnamed
  ASSERT_EQ(S_OK, names->SetItemName(_variant_t(1L), Name(u"logo")));
  CComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, names->GetItem(Name(u"caption"), &object));
  EXPECT_TRUE(As<ITextObject>(object));
  // The object itself addresses its item.
  _variant_t byObject;
  byObject.vt = VT_UNKNOWN;
  byObject.punkVal = object;
  // The variant releases its object when it is destroyed, so it needs a reference of its own
  // besides the one held by the smart pointer.
  object.p->AddRef();
  EXPECT_EQ(S_OK, names->RemoveItem(byObject));
  // The removal by object took the named item away, so its name no longer finds anything. An index
  // past the end is refused with the same code.
  EXPECT_EQ(E_INVALIDARG, names->RemoveItem(Name(u"caption")));
  EXPECT_EQ(E_INVALIDARG, names->GetItemFrame(_variant_t(5L), &frame));
}

// Names may repeat in the list, and a lookup by name must give the first item that bears it.
// Whatever the page uses to find names therefore has to stay right when items shift, change names
// or come from a stream.
TEST_F(DesignImageTest, ALongItemListFindsEachNameAtItsFirstItem) {
  // A model of the items (name or none, and a tag kept in the frame's x) beside the page, through
  // random appends, inserts, removals, moves, renames, a reload and a clone.
  struct Entry {
    bool named;
    std::u16string name;
    double tag;
  };
  std::vector<Entry> model;
  CComPtr<IImage> image = Create<IImage>(CLSID_DesignTemplate);
  ImageSize size{Inch, 8, 10, 0};
  ASSERT_EQ(S_OK, image->SetSize(&size));
  // The fixed seed gives the same sequence of operations in each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  // Every added item takes a new number, which goes into its frame's x. Reading x back tells which
  // of several items with the same name was found.
  double nextTag = 1;
  // The bound must be above zero, since it is the divisor.
  const auto pick = [&](int below) { return int(random() % unsigned(below)); };
  // Maps a number to a short distinct name: 0 gives "na0", and 27 gives "nb1" because 27 % 26 is 1
  // and 27 / 26 is 1.
  const auto nameOf = [&](int n) {
    return u"n" + std::u16string(1, char16_t(u'a' + n % 26)) + char16_t(u'0' + n / 26);
  };
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    auto composite = As<IImageComposite>(image);
    LONG count = 0;
    ASSERT_EQ(S_OK, composite->GetItemCount(&count));
    ASSERT_EQ(size_t(count), model.size());
    // The steps below hand out names 0 to 49 only, so 50 to 59 are never in the list and test the
    // answer for an unknown name.
    for (int n = 0; n < 60; ++n) {
      const std::u16string name = nameOf(n);
      // The search runs from the front and skips unnamed entries, which is the rule that the page
      // is held to.
      const auto first =
          std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.named && e.name == name; });
      TYvoFrame<> frame;
      const HRESULT hr = composite->GetItemFrame(Name(name.c_str()), &frame);
      if (first == model.end()) {
        EXPECT_EQ(hr, E_INVALIDARG);
      } else {
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(frame.x, first->tag);
      }
    }
  };
  for (int step = 0; step < 1500; ++step) {
    // The interfaces are taken anew in each step because a clone step may have replaced the image.
    auto composite = As<IImageComposite>(image);
    auto names = As<IImageItemNames>(image);
    const int size = int(model.size());
    // Below 40 items the step always appends. This fills the list at the start and keeps it from
    // running empty, so pick(size) further down has a valid bound.
    const int what = size < 40 ? 0 : pick(9);
    const bool named = pick(6) != 0;
    // With 50 possible names for 40 or more items, duplicates are common, which is the case of
    // interest.
    const std::u16string name = nameOf(pick(50));
    const TYvoFrame<> frame{Inch, nextTag, 1, 1, 1, 0};
    if (what <= 2) {
      // Appended, or placed before an item given by index.
      const int at = what == 0 ? size : pick(size + 1);
      BSTR text = named ? Text(name.c_str()) : nullptr;
      ASSERT_EQ(S_OK, composite->AddItem(what == 0 ? _variant_t() : _variant_t(LONG(at)), text, &frame,
                                         nullptr, nullptr));
      // Freeing a null string is allowed, so the unnamed case needs no branch.
      SysFreeString(text);
      model.insert(model.begin() + at, {named, named ? name : std::u16string(), nextTag++});
    } else if (what == 3) {
      const _variant_t itemName = named ? Name(name.c_str()) : _variant_t();
      ASSERT_EQ(S_OK,
                composite->InsertItem(_variant_t(LONG(pick(size))), itemName, 0, &frame, nullptr, nullptr));
      // InsertItem is expected to put the new item at the end, whichever item its first argument
      // gives, so the model appends here.
      model.push_back({named, named ? name : std::u16string(), nextTag++});
    } else if (what == 4) {
      const int at = pick(size);
      ASSERT_EQ(S_OK, composite->RemoveItem(_variant_t(LONG(at))));
      model.erase(model.begin() + at);
    } else if (what == 5) {
      const int at = pick(size);
      ASSERT_EQ(S_OK, composite->MoveItem(_variant_t(LONG(at)), ItemToTop));
      // The top is the end of the list. Rotating by one moves the item there and closes the gap:
      // with at = 1, the order a b c d becomes a c d b.
      std::rotate(model.begin() + at, model.begin() + at + 1, model.end());
    } else if (what == 6) {
      const int at = pick(size);
      ASSERT_EQ(S_OK, names->SetItemName(_variant_t(LONG(at)), named ? Name(name.c_str()) : _variant_t()));
      model[size_t(at)].named = named;
      model[size_t(at)].name = named ? name : std::u16string();
    } else if (what == 7 && step % 50 == 0) {
      CComPtr<IImage> copy;
      ASSERT_EQ(S_OK, image->Clone(&copy));
      // The walk goes on with the copy, so errors in what a clone knows about names would show in
      // later checks.
      image = copy;
    } else if (what == 8 && step % 50 == 1) {
      CComPtr<IStream> stream;
      ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
      ASSERT_EQ(S_OK, image->Save(stream, 0, 0, 0));
      // Saving leaves the stream position at the end, so it has to be rewound before the load.
      LARGE_INTEGER zero{};
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      // The load goes into the image that is already filled. It must replace the items, as items
      // added to the old ones would break the count in the next check.
      ASSERT_EQ(S_OK, As<IPersistStream>(image)->Load(stream));
    }
    if (step % 10 == 0) check("after a step");
  }
  check("at the end");
}

// Two pages built separately from the same steps must give identical bytes, so nothing specific to
// an object or a moment may enter the saved form.
TEST_F(DesignImageTest, SameDesignSavesToSameBytesAndCloneIsIndependent) {
  auto a = SamplePage();
  auto b = SamplePage();
  const std::string bytes = Saved(a);
  EXPECT_EQ(bytes, Saved(b));

  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, a->Clone(&copy));
  EXPECT_EQ(bytes, Saved(copy));
  BYTE d1[16], d2[16];
  ASSERT_EQ(S_OK, a->GetDigest(d1));
  ASSERT_EQ(S_OK, copy->GetDigest(d2));
  EXPECT_EQ(0, std::memcmp(d1, d2, 16));

  ImageSize size{Inch, 2, 8, 0};
  // Changing the copy must change its digest, so a digest kept from the earlier call may not be
  // returned, and the original must still be 8 inches wide.
  ASSERT_EQ(S_OK, copy->SetSize(&size));
  ASSERT_EQ(S_OK, copy->GetDigest(d2));
  EXPECT_NE(0, std::memcmp(d1, d2, 16));
  ImageSize original{};
  ASSERT_EQ(S_OK, a->GetSize(&original));
  EXPECT_EQ(original.width, 8);

  // The clone's item text came through the text object's own persisted form.
  CComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, As<IImageComposite>(copy)->GetItem(_variant_t(0L), &item));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, As<ITextObject>(item)->GetText(&text));
  EXPECT_EQ(std::u16string(text), u"Hello");
  SysFreeString(text);
}

TEST_F(DesignImageTest, NamedValues) {
  auto image = Create<IImage>(CLSID_DesignTemplate);
  BSTR key = Text(u"poses");
  _variant_t value;
  // A name that was never set is no error: the call succeeds and gives an empty variant.
  ASSERT_EQ(S_OK, image->GetProperty(key, &value));
  EXPECT_EQ(value.vt, VT_EMPTY);
  ASSERT_EQ(S_OK, image->SetProperty(key, _variant_t(42L)));
  // The value was set as a property and is read as a named value, so both pairs of methods work on
  // the same store.
  ASSERT_EQ(S_OK, image->GetNamedValue(key, &value));
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);
  _variant_t unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = nullptr;
  EXPECT_EQ(DISP_E_BADVARTYPE, image->SetNamedValue(key, unknown));  // could not be saved
  EXPECT_EQ(E_INVALIDARG, image->SetNamedValue(nullptr, _variant_t(1L)));
  EXPECT_EQ(E_INVALIDARG, image->SetNamedValue(_bstr_t(u""), _variant_t(1L)));
  // Names that sort next to it are values of their own: set, replaced and removed one at a time.
  const _bstr_t shorter(u"pose"), longer(u"posesA");
  ASSERT_EQ(S_OK, image->SetNamedValue(shorter, _variant_t(1L)));
  ASSERT_EQ(S_OK, image->SetNamedValue(longer, _variant_t(2L)));
  ASSERT_EQ(S_OK, image->SetNamedValue(key, _variant_t(43L)));
  // The old content is cleared before the read, so a call that leaves the variant untouched cannot
  // pass with a stale value.
  value.Clear();
  ASSERT_EQ(S_OK, image->GetNamedValue(key, &value));
  EXPECT_EQ(value.lVal, 43);
  // Storing an empty variant removes the value, and a later read answers as if the name had never
  // been set.
  ASSERT_EQ(S_OK, image->SetNamedValue(key, _variant_t()));
  value.Clear();
  ASSERT_EQ(S_OK, image->GetNamedValue(key, &value));
  EXPECT_EQ(value.vt, VT_EMPTY);
  for (const auto& [name, expected] : {std::pair{shorter, 1L}, std::pair{longer, 2L}}) {
    value.Clear();
    ASSERT_EQ(S_OK, image->GetNamedValue(name, &value));
    EXPECT_EQ(value.lVal, expected);
  }
  SysFreeString(key);
}

// Three answers must agree for a type: whether WriteVariant can store it, what StorableVariantType
// says and whether SetNamedValue accepts it. If they drifted apart, a page could take a value that
// makes its later save fail.
TEST_F(DesignImageTest, ANamedValueIsTakenExactlyWhenASaveStoresItsType) {
  auto image = Create<IImage>(CLSID_DesignTemplate);
  const _bstr_t key(reinterpret_cast<const WCHAR*>(u"value"));
  std::vector<VARTYPE> types;
  // The loop covers the plain type numbers 0 to 0x4F, including numbers that name no type; the
  // array and by-reference flags are added to two types afterwards.
  for (VARTYPE vt = 0; vt < 0x50; ++vt) types.push_back(vt);
  for (const VARTYPE flag : {VT_ARRAY, VT_BYREF})
    types.insert(types.end(), {VARTYPE(flag | VT_I4), VARTYPE(flag | VT_BSTR)});
  for (const VARTYPE vt : types) {
    // A plain VARIANT has no destructor, so nothing tries to clear a value whose type tag is made
    // up.
    VARIANT value{};
    value.vt = vt;  // an empty payload: a null text, object or array
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    const bool stored = SUCCEEDED(detail::WriteVariant(stream, value));
    EXPECT_EQ(stored, detail::StorableVariantType(vt)) << vt;
    // The empty type is left out because setting it removes a value instead of storing one.
    if (vt != VT_EMPTY) {
      EXPECT_EQ(stored ? S_OK : DISP_E_BADVARTYPE, image->SetNamedValue(key, value)) << vt;
    }
  }
}

TEST_F(DesignImageTest, ParseFillsItemListWithPlacedItems) {
  auto image = SamplePage();
  auto list = Create<IImageItemList>(CLSID_ItemList);
  // Without a mapping or a target frame, placements come out in the page's own units.
  ASSERT_EQ(S_OK, image->Parse(list, 0, nullptr, nullptr, nullptr, 0));
  LONG count = 0;
  ASSERT_EQ(S_OK, list->GetCount(&count));
  ASSERT_EQ(count, 2);
  CComPtr<IUnknown> first;
  ASSERT_EQ(S_OK, list->GetItem(_variant_t(0L), &first));
  auto parse = As<IImageParseItem>(first);
  ASSERT_TRUE(parse);
  TYvoFrame<> placement;
  ASSERT_EQ(S_OK, parse->GetPlacement(&placement));
  // Relative (0.25, 0.5) in an 8 by 2 inch page.
  EXPECT_EQ(placement.units, Inch);
  // The relative frame is multiplied by the page size: x is 0.25 * 8 = 2, y is 0.5 * 2 = 1 and the
  // width is 0.5 * 8 = 4.
  EXPECT_DOUBLE_EQ(placement.x, 2);
  EXPECT_DOUBLE_EQ(placement.y, 1);
  EXPECT_DOUBLE_EQ(placement.width, 4);
  ItemFrameRecord record;
  ASSERT_EQ(S_OK, parse->GetFrameRecord(&record));
  EXPECT_EQ(record.kind, 1);
  // The parent stands for the image itself.
  CComPtr<IImageParseItem> owner;
  ASSERT_EQ(S_OK, parse->GetParent(&owner));
  ASSERT_TRUE(owner);
  CComPtr<IUnknown> ownerObject, self;
  ASSERT_EQ(S_OK, owner->GetObject(&ownerObject));
  // Two interface pointers of one COM object may differ, so both sides are asked for IUnknown, the
  // one pointer that is the same for the whole object.
  image->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  CComPtr<IUnknown> ownerId;
  ownerObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ownerId));
  EXPECT_EQ(ownerId.p, self.p);
}

TEST_F(DesignImageTest, ImageSetsKeepNamedImagesInStorage) {
  velmora::test::TempDir dir;
  const std::u16string path = (dir / "sets.stg").u16string();
  {
    // The inner scope releases the set and the exclusively opened storage before the file is
    // opened again, so the second half reads what really reached the file.
    CComPtr<IStorage> root;
    ASSERT_EQ(S_OK,
              StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
    auto sets = Create<IImageSets>(CLSID_ImageSet);
    ASSERT_EQ(S_OK, sets->Load(root));
    // S_FALSE is a success code too, so the exact value has to be compared; a SUCCEEDED test would
    // treat a missing name as present.
    EXPECT_EQ(S_FALSE, sets->Contains(Name(u"Default")));
    ASSERT_EQ(S_OK, sets->Add(Name(u"Default"), SamplePage(), nullptr));
    ASSERT_EQ(S_OK, sets->Add(Name(u"Preview"), SamplePage(), nullptr));
    ASSERT_EQ(S_OK, sets->Remove(Name(u"Preview")));
    // The commit comes after the removal, so the reopened file must hold "Default" but not
    // "Preview".
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  CComPtr<IStorage> root;
  ASSERT_EQ(S_OK,
            StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root));
  auto sets = Create<IImageSets>(CLSID_ImageSet);
  ASSERT_EQ(S_OK, sets->Load(root));
  EXPECT_EQ(S_OK, sets->Contains(Name(u"Default")));
  EXPECT_EQ(S_FALSE, sets->Contains(Name(u"Preview")));
  CComPtr<IUnknown> a, b, c;
  ASSERT_EQ(S_OK, sets->Item(Name(u"Default"), &a));
  EXPECT_EQ(Saved(As<IImage>(a)), Saved(SamplePage()));
  auto ex = As<IImageSetsEx>(sets);
  ASSERT_TRUE(ex);
  // Item gives an object of its own, while ItemEx with these arguments returns the same object for
  // repeated calls. Changes made through b would therefore be visible through c.
  ASSERT_EQ(S_OK, ex->ItemEx(Name(u"Default"), 1, 0, &b));
  ASSERT_EQ(S_OK, ex->ItemEx(Name(u"Default"), 1, 0, &c));
  EXPECT_EQ(b.p, c.p);  // shared
  EXPECT_NE(a.p, b.p);
  CComPtr<IUnknown> missing;
  EXPECT_EQ(STG_E_FILENOTFOUND, sets->Item(Name(u"Preview"), &missing));
}

TEST_F(DesignImageTest, TextObjectPersistsThroughOleStreams) {
  auto text = NewText(u"[@name|, ]");
  TextFontRecord font;
  font.height = 256;
  // The size of the literal includes its terminator: 16 characters of two bytes, 32 bytes in all.
  std::memcpy(font.faceName, u"Times New Roman", sizeof(u"Times New Roman"));
  ASSERT_EQ(S_OK, text->SetFont(&font));
  TextFontRecord wrongSize;
  // The record carries its own size, and SetFont refuses one that does not match. The font read
  // back at the end shows that the refused call left the earlier font in place.
  wrongSize.size = 92;
  EXPECT_EQ(E_INVALIDARG, text->SetFont(&wrongSize));

  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  // OleSaveToStream writes the class ID before the object's data, which is how OleLoadFromStream
  // knows what to create.
  ASSERT_EQ(S_OK, OleSaveToStream(As<IPersistStream>(text), stream));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComPtr<ITextObject> loaded;
  ASSERT_EQ(S_OK, OleLoadFromStream(stream, uuidof<ITextObject>(), reinterpret_cast<void**>(&loaded)));
  BSTR value = nullptr;
  ASSERT_EQ(S_OK, loaded->GetText(&value));
  EXPECT_EQ(std::u16string(value), u"[@name|, ]");
  SysFreeString(value);
  TextFontRecord back;
  ASSERT_EQ(S_OK, loaded->GetFont(&back));
  EXPECT_EQ(back.height, 256);
  EXPECT_EQ(std::u16string(back.faceName), u"Times New Roman");
}

TEST_F(DesignImageTest, DamagedStreamsAreRefused) {
  const std::string good = Saved(SamplePage());
  // The cuts run from an empty stream to one that lacks only its last byte, so a load must notice
  // missing data at the very end as well as in the first fields.
  for (size_t cut : {size_t(0), size_t(3), size_t(10), good.size() / 2, good.size() - 1}) {
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ULONG written = 0;
    stream->Write(good.data(), ULONG(cut), &written);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A new object is used for each cut, so a partly completed load cannot influence the next one.
    auto image = Create<IPersistStream>(CLSID_DesignTemplate);
    EXPECT_TRUE(FAILED(image->Load(stream))) << cut;
  }
}

}  // namespace designimage_test

#include "imaging/curvedtext.h"
#include "imaging/designitems.h"
#include "imaging/raster.h"

namespace designimage_test {

TEST_F(DesignImageTest, ItemsKeepTheirSettingsThroughClones) {
  auto barcode = Create<IBarcode>(CLSID_Barcode);
  BSTR text = Text(u"4006381333931");
  ASSERT_EQ(S_OK, barcode->put_Text(text));
  SysFreeString(text);
  ASSERT_EQ(S_OK, barcode->put_Symbology(3));
  ASSERT_EQ(S_OK, barcode->put_CharsPerInch(12));
  ASSERT_EQ(S_OK, barcode->put_BarColor(RGB(1, 2, 3)));
  auto alignment = As<IBarcodeAlignment>(barcode);
  ASSERT_TRUE(alignment);
  ASSERT_EQ(S_OK, alignment->put_Alignment(2));
  // The value 3 is out of range. The clone is later found with alignment 2, so the refused call
  // must not have changed the setting.
  EXPECT_EQ(E_INVALIDARG, alignment->put_Alignment(3));

  auto fill = Create<IFill>(CLSID_Fill);
  ASSERT_EQ(S_OK, fill->put_Type(1));
  ASSERT_EQ(S_OK, fill->put_Opacity(0.25f));
  ASSERT_EQ(S_OK, fill->SetColors(RGB(255, 0, 0), RGB(0, 0, 255)));
  // A fill is an image as well and can carry named values, which must travel with it when the page
  // is cloned.
  ASSERT_EQ(S_OK, As<IImage>(fill)->SetNamedValue(_bstr_t(u"kind"), _variant_t(7L)));
  // Opacity above 1 is refused, and the 0.25 set before has to survive. That number is exact in
  // binary, so it can be compared with == after the round trip.
  EXPECT_EQ(E_INVALIDARG, fill->put_Opacity(1.5f));

  auto code = Create<IBarcode2D>(CLSID_Barcode2D);
  text = Text(u"https://example.invalid/");
  ASSERT_EQ(S_OK, code->put_Text(text));
  SysFreeString(text);

  // On a page, saved and cloned: every setting comes back.
  auto page = Create<IImage>(CLSID_DesignTemplate);
  auto composite = As<IImageComposite>(page);
  // The three pointers have different interface types; the casts give the list one common type.
  // The order fixes the indices 0, 1 and 2 used below.
  for (IUnknown* item :
       {static_cast<IUnknown*>(barcode.p), static_cast<IUnknown*>(fill.p), static_cast<IUnknown*>(code.p)})
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, nullptr, nullptr, item));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, page->Clone(&copy));
  EXPECT_EQ(Saved(page), Saved(copy));
  auto copies = As<IImageComposite>(copy);
  CComPtr<IUnknown> first, second, third;
  ASSERT_EQ(S_OK, copies->GetItem(_variant_t(0L), &first));
  ASSERT_EQ(S_OK, copies->GetItem(_variant_t(1L), &second));
  ASSERT_EQ(S_OK, copies->GetItem(_variant_t(2L), &third));
  BSTR value = nullptr;
  ASSERT_EQ(S_OK, As<IBarcode>(first)->get_Text(&value));
  EXPECT_EQ(std::u16string(value), u"4006381333931");
  SysFreeString(value);
  LONG aligned = 0;
  As<IBarcodeAlignment>(first)->get_Alignment(&aligned);
  EXPECT_EQ(aligned, 2);
  float opacity = 0;
  COLORREF to = 0;
  As<IFill>(second)->get_Opacity(&opacity);
  As<IFill>(second)->get_ToColor(&to);
  EXPECT_EQ(opacity, 0.25f);
  EXPECT_EQ(to, RGB(0, 0, 255));
  _variant_t kind;
  ASSERT_EQ(S_OK, As<IImage>(second)->GetNamedValue(_bstr_t(u"kind"), &kind));
  EXPECT_EQ(kind.lVal, 7);
  ASSERT_TRUE(As<IBarcode2D>(third));
}

// Items of many kinds, one nested in a design of its own, cloned over and over on one thread: every
// copy is a new object of the same kind that saves as the original.
TEST_F(DesignImageTest, ClonesOfManyKindsOfItemsStayTrueToTheirKind) {
  // Position matters here: items are added in this order and compared by index, and the last entry
  // must stay a class that can hold items, because it receives the nested one.
  const CLSID kinds[] = {CLSID_Barcode,     CLSID_Barcode2D,    CLSID_Fill,           CLSID_Layout,
                         CLSID_ImageHolder, CLSID_ImageHolder2, CLSID_LabelledHolder, CLSID_CurvedText,
                         CLSID_Text,        CLSID_FeaturedArea, CLSID_BlockArea,      CLSID_DesignTemplate};
  auto page = Create<IImage>(CLSID_DesignTemplate);
  auto composite = As<IImageComposite>(page);
  for (const CLSID& kind : kinds) {
    auto item = Create<IUnknown>(kind);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, nullptr, nullptr, item));
  }
  CComPtr<IUnknown> nested;
  ASSERT_EQ(S_OK, composite->GetItem(_variant_t(LONG(std::size(kinds) - 1)), &nested));
  ASSERT_EQ(S_OK, As<IImageComposite>(nested)->AddItem(_variant_t(), nullptr, nullptr, nullptr,
                                                       Create<IUnknown>(CLSID_ImageHolder)));
  // The bytes are taken after the nested item was added, so they describe the page that the rounds
  // below clone.
  const std::string bytes = Saved(page);
  // Repeating the clone shows that an earlier round leaves nothing behind that alters the next
  // copy or the original.
  for (int round = 0; round < 3; ++round) {
    CComPtr<IImage> copy;
    ASSERT_EQ(S_OK, page->Clone(&copy));
    EXPECT_EQ(Saved(copy), bytes);
    auto copies = As<IImageComposite>(copy);
    for (LONG i = 0; i < LONG(std::size(kinds)); ++i) {
      CComPtr<IUnknown> original, made;
      ASSERT_EQ(S_OK, composite->GetItem(_variant_t(i), &original));
      ASSERT_EQ(S_OK, copies->GetItem(_variant_t(i), &made));
      // Both sides are converted to IUnknown so that the comparison is one of object identity.
      EXPECT_NE(As<IUnknown>(original), As<IUnknown>(made)) << i;
      CLSID madeKind{};
      // Equal bytes alone would not show that the copy was created as the right class, so the
      // class ID is read from the new object itself.
      ASSERT_EQ(S_OK, As<IPersistStream>(made)->GetClassID(&madeKind)) << i;
      EXPECT_TRUE(madeKind == kinds[i]) << i;
    }
  }
}

TEST_F(DesignImageTest, HoldersShowTheirPictureAndKeepIt) {
  auto raster = Create<IRaster>(CLSID_Raster);
  ASSERT_EQ(S_OK, raster->Create(3, 2, 24, 0));
  auto holder = Create<IPictureHolder>(CLSID_ImageHolder);
  ASSERT_EQ(S_OK, holder->SetSource(raster));
  auto part = As<IImageHolder>(holder);
  ASSERT_TRUE(part);
  CComPtr<IUnknown> content;
  // The picture was set as the source and is read as the content, two interfaces onto the same
  // picture.
  ASSERT_EQ(S_OK, part->GetContent(&content));
  EXPECT_TRUE(content);
  CComPtr<IUnknown> copy;
  ASSERT_EQ(S_OK, detail::CloneObject(holder, &copy));
  CComPtr<IUnknown> copiedSource;
  ASSERT_EQ(S_OK, As<IPictureHolder>(copy)->GetSource(&copiedSource));
  LONG width = 0;
  ASSERT_EQ(S_OK, As<IRaster>(copiedSource)->get_Width(&width));
  // The width of 3 shows that the clone carries the picture itself and not just an empty holder.
  EXPECT_EQ(width, 3);
  // Clearing the content also clears the source, seen below as a successful call that returns
  // null.
  ASSERT_EQ(S_OK, part->SetContent(nullptr));
  // The old reference has to be dropped before the pointer's address is passed again, or it would
  // be overwritten without a release.
  content.Release();
  ASSERT_EQ(S_OK, holder->GetSource(&content));
  EXPECT_FALSE(content);

  // An image hole shows what is set into it and is stored empty.
  auto hole = Create<IImageHolder>(CLSID_Layout);
  ASSERT_EQ(S_OK, hole->SetContent(raster));
  CComPtr<IUnknown> emptyCopy;
  // Unlike the holder above, this class leaves its content out of the stored form, so the clone
  // starts empty although the original shows a picture.
  ASSERT_EQ(S_OK, detail::CloneObject(hole, &emptyCopy));
  CComPtr<IUnknown> shown;
  ASSERT_EQ(S_OK, As<IImageHolder>(emptyCopy)->GetContent(&shown));
  EXPECT_FALSE(shown);
}

// A hole answers where it sits on the page that holds it; until a page places it, its own size.
TEST_F(DesignImageTest, HolesAnswerTheirPlacementOnThePage) {
  // The record keeps the units in value and the frame in values, in the order x, y, width, height
  // and angle.
  auto placementOf = [](IImageHolder* hole) {
    HolderPlacement64 record;
    EXPECT_EQ(S_OK, hole->GetPlacement(&record));
    const double* v = record.values;
    return TYvoFrame<>{record.value, v[0], v[1], v[2], v[3], v[4]};
  };
  auto expectFrame = [](const TYvoFrame<>& f, FrameUnits units, double x, double y, double w, double h,
                        const char* what) {
    EXPECT_EQ(f.units, units) << what;
    EXPECT_DOUBLE_EQ(f.x, x) << what;
    EXPECT_DOUBLE_EQ(f.y, y) << what;
    EXPECT_DOUBLE_EQ(f.width, w) << what;
    EXPECT_DOUBLE_EQ(f.height, h) << what;
  };
  for (const CLSID* clsid : {&CLSID_Layout, &CLSID_ImageHolder}) {
    auto hole = Create<IImageHolder>(*clsid);
    ImageSize own{Inch, 2, 3, 0};
    ASSERT_EQ(S_OK, As<IImage>(hole)->SetSize(&own));
    // Frame positions are centres, so a hole of 2 by 3 inches on its own lies at (1, 1.5).
    expectFrame(placementOf(hole), Inch, 1, 1.5, 2, 3, "unplaced");

    auto page = Create<IImage>(CLSID_DesignTemplate);
    ImageSize size{Inch, 8, 2, 0};
    ASSERT_EQ(S_OK, page->SetSize(&size));
    auto composite = As<IImageComposite>(page);
    TYvoFrame<> frame{Relative, 0.25, 0.5, 0.5, 1, 0};
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), _bstr_t(u"hole"), &frame, nullptr, hole));
    // The answer is in the page's units, not in the relative ones given: 0.25 * 8 = 2, 0.5 * 2 =
    // 1, 0.5 * 8 = 4 and 1 * 2 = 2.
    expectFrame(placementOf(hole), Inch, 2, 1, 4, 2, "added");

    TYvoFrame<> moved{Inch, 6, 1, 1, 1, 0};
    ASSERT_EQ(S_OK, composite->SetItemFrame(Name(u"hole"), &moved));
    expectFrame(placementOf(hole), Inch, 6, 1, 1, 1, "moved");
    // The relative frame has to be restored first, because an absolute one would not follow the
    // new page size.
    ASSERT_EQ(S_OK, composite->SetItemFrame(Name(u"hole"), &frame));
    ImageSize larger{Inch, 10, 4, 0};
    ASSERT_EQ(S_OK, page->SetSize(&larger));
    // The hole was not touched, yet its answer follows the page: 0.25 * 10 = 2.5, 0.5 * 4 = 2, 0.5
    // * 10 = 5 and 1 * 4 = 4.
    expectFrame(placementOf(hole), Inch, 2.5, 2, 5, 4, "page resized");

    // A copy of the page places its own copy of the hole.
    CComPtr<IImage> copy;
    ASSERT_EQ(S_OK, page->Clone(&copy));
    CComPtr<IUnknown> copiedHole;
    ASSERT_EQ(S_OK, As<IImageComposite>(copy)->GetItem(Name(u"hole"), &copiedHole));
    expectFrame(placementOf(As<IImageHolder>(copiedHole)), Inch, 2.5, 2, 5, 4, "copied page");

    // A replaced hole leaves the page and its replacement takes its place; an emptied place holds
    // none, and the hole put back is placed again.
    auto other = Create<IImageHolder>(*clsid);
    ImageSize small{Inch, 1, 1, 0};
    ASSERT_EQ(S_OK, As<IImage>(other)->SetSize(&small));
    // The name and the frame belong to the place on the page, so "hole" still finds it after its
    // object was exchanged or taken out.
    ASSERT_EQ(S_OK, composite->ReplaceItem(Name(u"hole"), other));
    expectFrame(placementOf(hole), Inch, 1, 1.5, 2, 3, "replaced");
    expectFrame(placementOf(other), Inch, 2.5, 2, 5, 4, "replacement");
    ASSERT_EQ(S_OK, composite->ReplaceItem(Name(u"hole"), nullptr));
    // The page has let go of the second hole, which falls back to its own 1 by 1 inch with the
    // centre at (0.5, 0.5).
    expectFrame(placementOf(other), Inch, 0.5, 0.5, 1, 1, "emptied");
    ASSERT_EQ(S_OK, composite->ReplaceItem(Name(u"hole"), hole));
    expectFrame(placementOf(hole), Inch, 2.5, 2, 5, 4, "put back");

    ASSERT_EQ(S_OK, composite->RemoveItem(Name(u"hole")));
    // A removed hole must no longer refer to the page; it answers with its own size as it did
    // before it was added.
    expectFrame(placementOf(hole), Inch, 1, 1.5, 2, 3, "removed");
  }
}

// A given identity replaces the content digest of that object only: copies and saved bytes
// do not carry it, so a copy can be given its own.
TEST_F(DesignImageTest, IdentityDigestReplacesTheContentKeyOfThatObjectOnly) {
  const CLSID* classes[] = {&CLSID_DesignTemplate, &CLSID_ImageHolder, &CLSID_Layout, &CLSID_Fill};
  for (size_t n = 0; n < std::size(classes); ++n) {
    SCOPED_TRACE(n);
    auto image = Create<IImage>(*classes[n]);
    ASSERT_TRUE(image);
    BYTE before[16]{};
    // The digest of the untouched content is kept, because the copy made at the end is expected to
    // return to it.
    ASSERT_EQ(S_OK, image->GetDigest(before));
    const std::string bytes = Saved(image);
    auto identity = As<IImageIdentity>(image);
    ASSERT_TRUE(identity);
    EXPECT_EQ(E_POINTER, identity->SetDigest(nullptr));
    BYTE given[16];
    // The bytes run from 0xA0 to 0xAF, a recognisable digest to find again in the answer.
    for (int i = 0; i < 16; ++i) given[i] = BYTE(0xA0 + i);
    ASSERT_EQ(S_OK, identity->SetDigest(given));
    BYTE after[16]{};
    ASSERT_EQ(S_OK, image->GetDigest(after));
    EXPECT_EQ(0, std::memcmp(after, given, 16));
    // The given digest must stay out of the saved form; otherwise equal designs would save to
    // different bytes.
    EXPECT_EQ(bytes, Saved(image));
    CComPtr<IImage> copy;
    ASSERT_EQ(S_OK, image->Clone(&copy));
    BYTE copied[16]{};
    ASSERT_EQ(S_OK, copy->GetDigest(copied));
    EXPECT_EQ(0, std::memcmp(copied, before, 16));
  }
}

// The digest, the size and the clone of a page with texts, a barcode, a fill with a value, a
// nested page and a named image are those of its persisted form in a global memory stream: a
// clone is what loading the saved bytes gives, its own objects throughout.
TEST_F(DesignImageTest, DigestSizeAndCloneFollowThePersistedForm) {
  auto page = SamplePage();
  auto composite = As<IImageComposite>(page);
  auto barcode = Create<IBarcode>(CLSID_Barcode);
  ASSERT_EQ(S_OK, barcode->put_Text(_bstr_t(u"4006381333931")));
  auto fill = Create<IFill>(CLSID_Fill);
  ASSERT_EQ(S_OK, As<IImage>(fill)->SetNamedValue(_bstr_t(u"kind"), _variant_t(7L)));
  auto nested = SamplePage();
  for (IUnknown* item :
       {static_cast<IUnknown*>(barcode.p), static_cast<IUnknown*>(fill.p), static_cast<IUnknown*>(nested.p)})
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), _bstr_t(u"item"), nullptr, nullptr, item));
  ASSERT_EQ(S_OK, composite->SetNamedImage(Name(u"named"), 0, SamplePage()));

  CComPtr<IStream> global;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &global));
  // The digest is checked against the form that WriteObject produces, while the size further down
  // is checked against the output of Save.
  ASSERT_EQ(S_OK, detail::WriteObject(global, page));
  const std::string persisted = StreamBytes(global);
  const QByteArray md5 =
      QCryptographicHash::hash(QByteArray::fromStdString(persisted), QCryptographicHash::Md5);
  BYTE digest[16]{};
  ASSERT_EQ(S_OK, page->GetDigest(digest));
  // The digest is the MD5 of the persisted bytes, so a change to the stored form also changes the
  // digests of existing designs.
  EXPECT_EQ(0, std::memcmp(digest, md5.constData(), 16));

  const std::string saved = Saved(page);
  ULARGE_INTEGER size{};
  ASSERT_EQ(S_OK, As<IPersistStream>(page)->GetSizeMax(&size));
  // GetSizeMax is held to the exact length here, not merely to an upper bound.
  EXPECT_EQ(size.QuadPart, saved.size());
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, page->Clone(&copy));
  EXPECT_EQ(saved, Saved(copy));
  // A copy of the copy is the same again.
  CComPtr<IImage> second;
  ASSERT_EQ(S_OK, copy->Clone(&second));
  EXPECT_EQ(saved, Saved(second));
  BYTE copied[16]{};
  ASSERT_EQ(S_OK, copy->GetDigest(copied));
  EXPECT_EQ(0, std::memcmp(copied, digest, 16));
  // The copy's nested page and items are its own.
  CComPtr<IUnknown> inner;
  // The sample page brings items 0 and 1, then come the barcode at 2, the fill at 3 and the nested
  // page at 4.
  ASSERT_EQ(S_OK, As<IImageComposite>(copy)->GetItem(_variant_t(4L), &inner));
  EXPECT_NE(inner, CComPtr<IUnknown>(nested));
  ImageSize small{Inch, 1, 1, 0};
  ASSERT_EQ(S_OK, As<IImage>(inner)->SetSize(&small));
  // The nested page was resized in the copy; unchanged bytes of the original show that the two do
  // not share it.
  EXPECT_EQ(saved, Saved(page));
}

TEST_F(DesignImageTest, PlaceholderAreasAnswerTheirKindOnly) {
  // The members are references, so the table refers to the class and interface IDs without copying
  // them.
  const struct {
    const CLSID& clsid;
    const IID& area;
  } cases[] = {{CLSID_BlockArea, uuidof<IBlockArea>()},
               {CLSID_MainBlockArea, uuidof<IMainBlockArea>()},
               {CLSID_UnfeaturedArea, uuidof<IUnfeaturedArea>()},
               {CLSID_FeaturedArea, uuidof<IFeaturedArea>()}};
  for (const auto& c : cases) {
    auto area = Create<IImage>(c.clsid);
    ASSERT_TRUE(area);
    for (const auto& other : cases) {
      CComPtr<IUnknown> answer;
      const HRESULT hr = area->QueryInterface(other.area, reinterpret_cast<void**>(&answer));
      // Comparing addresses tells whether both loops stand at the same row. An area must answer
      // its own interface and refuse the other three, which keeps the kinds distinguishable by
      // query alone.
      EXPECT_EQ(hr, &other == &c ? S_OK : E_NOINTERFACE);
    }
    CComPtr<IUnknown> copy;
    ASSERT_EQ(S_OK, detail::CloneObject(area, &copy));
    CComPtr<IUnknown> same;
    // The kind has to survive cloning, or a copied page would lose track of what its placeholders
    // stand for.
    EXPECT_EQ(S_OK, copy->QueryInterface(c.area, reinterpret_cast<void**>(&same)));
  }
}

}  // namespace designimage_test

namespace designimage_test {

// Counts the composite's change events.
class ChangeCounter : public IImageEvents {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == uuidof<IImageEvents>()) {
      *ppv = static_cast<IImageEvents*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counter lives on the stack, so Release only counts and never deletes. Starting at 1, the
  // count must be back at 1 after Unadvise, which shows that the connection gave up its
  // references.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // This is the event under test; the item events below are accepted and ignored, so they do not
  // enter the count.
  STDMETHODIMP OnChanged(LONG) override {
    ++changes;
    return S_OK;
  }
  STDMETHODIMP OnItemChanged(LONG, LONG) override { return S_OK; }
  STDMETHODIMP OnItemMoved(LONG, LONG) override { return S_OK; }
  ULONG refs = 1;
  int changes = 0;
};

TEST_F(DesignImageTest, EachChangeOfACompositeIsToldOnce) {
  auto image = SamplePage();
  auto container = As<IConnectionPointContainer>(image);
  ASSERT_TRUE(container);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, container->FindConnectionPoint(uuidof<IImageEvents>(), &point));
  ChangeCounter counter;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&counter, &cookie));
  auto composite = As<IImageComposite>(image);
  TYvoFrame<> frame{Inch, 1, 1, 1, 1, 0};
  ItemFrameRecord record;
  record.frame = frame;
  // The width differs from the sample page's 8 inches, so setting it is a real change.
  const ImageSize size{Inch, 4, 2, 0};
  // The entries run in this order on one image. The added item is appended, so index 0 stays the
  // caption item until "remove" takes it away.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> changes = {
      {"add", [&] { return composite->AddItem(_variant_t(), nullptr, &frame, nullptr, NewText(u"x")); }},
      {"frame", [&] { return composite->SetItemFrame(_variant_t(0L), &frame); }},
      {"record", [&] { return composite->SetItemRecord(_variant_t(0L), &record); }},
      {"replace", [&] { return composite->ReplaceItem(_variant_t(0L), NewText(u"y")); }},
      {"remove", [&] { return composite->RemoveItem(_variant_t(0L)); }},
      {"size", [&] { return image->SetSize(&size); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // The count starts at zero for each change, so an operation built from several inner steps
    // fails if it reports more than once.
    counter.changes = 0;
    ASSERT_EQ(S_OK, change());
    EXPECT_EQ(counter.changes, 1);
  }
  // A named value is no change of the content; a refused change tells nothing.
  counter.changes = 0;
  BSTR key = Text(u"note");
  EXPECT_EQ(S_OK, image->SetNamedValue(key, Name(u"v")));
  SysFreeString(key);
  EXPECT_EQ(E_INVALIDARG, composite->RemoveItem(_variant_t(99L)));
  EXPECT_EQ(counter.changes, 0);
  EXPECT_EQ(S_OK, point->Unadvise(cookie));
  // This change succeeds after the connection was ended, so the counter must stay where it was.
  EXPECT_EQ(S_OK, composite->RemoveItem(_variant_t(0L)));
  EXPECT_EQ(counter.changes, 0);
  EXPECT_EQ(counter.refs, 1u);
  // Items built on the design image are no containers (a text, with events of its own, is none).
  EXPECT_FALSE(As<IConnectionPointContainer>(Create<IImage>(CLSID_Fill)));
}

TEST_F(DesignImageTest, TheFirstParseFlagListsThePageItemFirst) {
  auto image = SamplePage();
  // With its centre at (4, 1) and a size of 8 by 2, the frame covers the page from (0, 0) to (8,
  // 2) inches.
  const TYvoFrame<> page{Inch, 4, 1, 8, 2, 0};
  TYvoFrameMapping mapping;
  // The target is 800 by 200 pixels, so an inch becomes 100 pixels and the page's corner lands at
  // (10, 20).
  mapping.SetMapping(page, RECT{10, 20, 810, 220});
  // The two values differ in the lowest bit alone, so the differences checked below come from that
  // bit.
  for (const LONG flags : {0x1001L, 0x1000L}) {
    SCOPED_TRACE(flags);
    auto list = Create<IItemCollector>(CLSID_ItemList);
    ASSERT_EQ(S_OK, image->Parse(list, 0, &mapping, &page, nullptr, flags));
    LONG count = 0;
    list->GetCount(&count);
    // With the bit set, the page's own entry comes before its two items and makes three.
    ASSERT_EQ(count, flags & 1 ? 3 : 2);
    CComPtr<IUnknown> entry;
    ASSERT_EQ(S_OK, list->GetItem(_variant_t(0L), &entry));
    auto first = As<IImageParseItem>(entry);
    CComPtr<IImageParseItem> owner;
    first->GetOwner(&owner);
    CComPtr<IUnknown> object;
    first->GetObject(&object);
    if (flags & 1) {
      // The page's entry stands at the root and has no owner. Its placement fills the target
      // rectangle, hence left 10 and bottom 220.
      EXPECT_FALSE(owner);
      EXPECT_TRUE(object.IsEqualObject(image));
      TYvoFrame<> placed;
      first->GetPlacement(&placed);
      EXPECT_EQ(placed.GetIntRect().left, 10);
      EXPECT_EQ(placed.GetIntRect().bottom, 220);
    } else {
      // Without the bit, the first entry is an item of the page; the page is then reached as the
      // owner of that entry.
      ASSERT_TRUE(owner);
      CComPtr<IUnknown> ownerObject;
      owner->GetObject(&ownerObject);
      EXPECT_TRUE(ownerObject.IsEqualObject(image));
    }
  }
}

}  // namespace designimage_test
