/*
 * Saves designs to compound files in a temporary folder, reopens them and checks both the objects
 * and the stored elements. SaveDialog plays the user: a test queues a path in answer, SaveAs
 * consumes it, and the design is written there. Results come back through OpenDesignTemplate,
 * through raw storage calls or through OleListing, which has Python's olefile list the elements
 * independently of the program's own storage code. Other tests build or alter a file by hand to
 * pin what is refused and with which error. Storages opened exclusively have to be released before
 * the same file is opened again.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "support/testsupport.h"

namespace {

using velmora::test::TempDir;

// Save dialogs answer the queued path.
struct SaveDialog : afx::DialogHook {
  // Installing here and restoring in the destructor lets hooks nest: a second SaveDialog puts the
  // first one back when it dies. They must be destroyed in the reverse order of their creation, or
  // a dead hook would end up installed again.
  SaveDialog() { old = afx::SetDialogHook(this); }
  ~SaveDialog() override { afx::SetDialogHook(old); }
  // Message boxes are answered with OK at once, so a question raised during a save cannot stall
  // the run.
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string& extension, const std::u16string& filter,
                                           DWORD) override {
    lastFilter = filter;
    lastExtension = extension;
    // The exchange empties the queue, so one queued path serves one dialog; a further dialog gets
    // nullopt until the test sets answer again.
    return std::exchange(answer, std::nullopt);
  }
  std::optional<std::u16string> answer;
  std::u16string lastFilter, lastExtension;
  // Borrowed, not owned: the hook that was active before this one.
  afx::DialogHook* old = nullptr;
};

CString Path(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

// Returns what the command prints to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers have the text alone to judge by.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Every element of a compound file as olefile lists it: "D path" or "S path size".
std::set<std::string> OleListing(const std::filesystem::path& file) {
  // Python must be able to import olefile. A script that fails before printing yields an empty
  // set, so a check that some element is present also shows that the listing ran, while a check
  // for absence does not.
  const std::string script =
      "import olefile,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for e in o.listdir(streams=True,storages=True):\n"
      "  p='/'.join(e)\n"
      "  print(('D '+p) if o.get_type(e)==olefile.STGTY_STORAGE else ('S '+p+' '+str(o.get_size(e))))\n";
  // The script is rewritten beside the file on each call. Both paths go into the shell command
  // unquoted, so folder and file names must be free of spaces and shell characters.
  const std::filesystem::path py = file.parent_path() / "list.py";
  velmora::test::WriteFileBytes(py, script);
  std::istringstream lines(Shell("/usr/bin/python3 " + py.string() + " " + file.string()));
  std::set<std::string> result;
  for (std::string line; std::getline(lines, line);) result.insert(line);
  return result;
}

// Uses a single Read into a 4096-byte buffer, so a longer stream comes back cut to its first 4096
// bytes. A stream that cannot be opened gives an empty string, the same as a stream without
// content.
std::string StreamBytes(IStorage* storage, const char16_t* name) {
  CComPtr<IStream> stream;
  // Compound files demand exclusive sharing for an element opened inside a storage, even for
  // reading.
  if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return {};
  std::string bytes(4096, '\0');
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  bytes.resize(got);
  return bytes;
}

void WriteStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  CComPtr<IStream> stream;
  // STGM_CREATE replaces a stream that already has this name. A failing ASSERT returns from this
  // helper only; the calling test runs on with the failure recorded.
  ASSERT_EQ(S_OK,
            storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream));
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), &written));
}

CComPtr<IStorage> NewFile(const std::filesystem::path& path) {
  CComPtr<IStorage> root;
  // EXPECT is used because ASSERT needs a function that returns void. STGM_CREATE replaces a file
  // of the same name from an earlier call, and the exclusive hold lasts until the returned pointer
  // is released.
  EXPECT_EQ(S_OK, StgCreateDocfile(path.u16string().c_str(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
  return root;
}

class DesignFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // Default sizes live outside the fixture, so they are cleared before and after a test. The
    // strip then gets 8 by 2 inches, which the image of a saved and reopened design is checked
    // against.
    ClearDefaultDesignSizes();
    SetDefaultDesignSize(SubjectStrip, TYvoSize{yvoImage::Inch, 8, 2, 0});
  }
  void TearDown() override { ClearDefaultDesignSizes(); }
  // Members are destroyed in reverse order, so the dialog hook is removed before the folder object
  // goes.
  TempDir dir;
  SaveDialog dialog;
};

// The stream holds a five-character mark, a minor and a major version byte, kind, flags, a 16-byte
// id, the revision and then six texts. A plain text is a length byte and its characters, so D
// takes two bytes. A text beyond 127 starts with FF FE FF, then its count, here 2, then two bytes
// per character.
TEST_F(DesignFileTest, HeaderBytesUseTheLowestSchemaThatHoldsTheTexts) {
  CComPtr<IStorage> root = NewFile(dir / "h.stg");
  DesignHeader header;
  header.kind = SubjectStrip;
  header.flags = DesignHeader::Component;
  header.id[0] = 0xAB;
  header.revision = 7;
  header.Description = u"D";
  header.Key = u"\u00e9K";  // beyond 127: stored as UTF-16
  WriteDesignHeader(root, header);
  // Explicit lengths are needed because the literals contain zero bytes, where a C string would
  // end. The 01 and the D are separate literals since the hex escape would otherwise take in the D
  // and become 1D. The last four zeros are the lengths of the four empty texts, written even at
  // minor version 0.
  const std::string expected = std::string("@vlm@\x00\x01", 7) + std::string("\x08\0\0\0\x10\0\0\0", 8) +
                               std::string("\xAB", 1) + std::string(15, '\0') + std::string("\x07\0\0\0", 4) +
                               std::string(
                                   "\x01"
                                   "D",
                                   2) +
                               std::string("\xFF\xFE\xFF\x02\xE9\x00K\x00", 8) + std::string(4, '\0');
  EXPECT_EQ(StreamBytes(root, u"@Header"), expected);

  const struct {
    const char16_t* field;
    uint8_t minor;
  } schemas[] = {{u"PriceCode", 0x10}, {u"SizeCode", 0x20}, {u"LimitCode", 0x30}, {u"DefaultItem", 0x40}};
  for (const auto& c : schemas) {
    DesignHeader h;
    h.kind = 0;
    // The order must match the table: 0x10 / 0x10 - 1 is 0 and picks PriceCode, 0x40 / 0x10 - 1 is
    // 3 and picks DefaultItem. One filled text is enough to raise the version to the schema that
    // includes it.
    CString* texts[] = {&h.PriceCode, &h.SizeCode, &h.LimitCode, &h.DefaultItem};
    *texts[c.minor / 0x10 - 1] = u"x";
    WriteDesignHeader(root, h);
    // Byte 5 comes right after the mark and is the minor version. The read that follows shows that
    // kind 0 is a real kind and not a sign of a header that was not found.
    EXPECT_EQ(uint8_t(StreamBytes(root, u"@Header")[5]), c.minor) << int(c.minor);
    EXPECT_EQ(ReadDesignHeader(root, true).kind, 0);
  }
}

TEST_F(DesignFileTest, HeaderSchemasAndSizes) {
  // These 28 bytes are kind 9, flags 1, sixteen id bytes and revision 2. The texts after them run
  // from a for Description and b for Key to f for DefaultItem.
  const std::string fixed =
      std::string("\x09\0\0\0\x01\0\0\0", 8) + std::string(16, '\x11') + std::string("\x02\0\0\0", 4);
  const std::string six = std::string(
      "\x01"
      "a\x01"
      "b\x01"
      "c\x01"
      "d\x01"
      "e\x01"
      "f",
      12);
  const struct {
    std::string bytes;
    int kind;  // -1: no header
    const char16_t* lastText;
  } cases[] = {
      {std::string("@vlm@\xFF\x01", 7) + fixed + six, 9, u"f"},  // minor 0xFF reads all six
      {std::string("@vlm@\x10\x02", 7) + fixed + six, -1, u""},  // major 2 refused
      {std::string("@vlm@\x00\x01", 7) + fixed + six, 9, u""},   // 0x0100: Description and Key only
      {std::string("@vlm@\x00", 6), -1, u""},                    // 6 bytes or less is no header
      {std::string("@vlx@\x00\x01", 7) + fixed + six, -1, u""},
  };
  for (const auto& c : cases) {
    // The pointer lives for one pass, so its exclusive hold ends before the next pass creates the
    // same file again.
    CComPtr<IStorage> root = NewFile(dir / "s.stg");
    WriteStream(root, u"@Header", c.bytes);
    const DesignHeader header = ReadDesignHeader(root, false);
    EXPECT_EQ(header.kind, c.kind) << c.bytes.size();
    // At version 0x0100 the bytes for c to f are in the stream but not read, so DefaultItem stays
    // empty although the data ends in f.
    EXPECT_EQ(std::u16string(header.DefaultItem.GetString()), c.lastText);
    if (c.kind == 9) {
      EXPECT_EQ(header.revision, 2u);
      EXPECT_EQ(header.flags, 1u);
      EXPECT_EQ(std::u16string(header.Key.GetString()), u"b");
    } else {
      // With true as second argument, what was a returned kind of -1 above becomes an exception.
      try {
        ReadDesignHeader(root, true);
        ADD_FAILURE() << "accepted an invalid header";
      } catch (const CMyException& e) {
        EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
      }
    }
  }
  // A stream that ends inside the fixed fields or the texts.
  for (const std::string& cut : {std::string("@vlm@\x00\x01", 7), std::string("@vlm@\x00\x01", 7) + fixed}) {
    // Seven bytes are enough to pass as a header start, so the read runs out of data at the fixed
    // fields; with those added, 35 bytes in all, it runs out at Description. The false argument
    // does not hold this exception back.
    CComPtr<IStorage> root = NewFile(dir / "t.stg");
    WriteStream(root, u"@Header", cut);
    EXPECT_THROW(ReadDesignHeader(root, false), Archive::EndOfFile) << cut.size();
  }
}

TEST_F(DesignFileTest, WhatIsNoDesign) {
  // A compound file of another program: the missing header is an error even when not asked to throw.
  { NewFile(dir / "other.stg")->Commit(STGC_DEFAULT); }
  try {
    OpenDesignTemplate(DesignReference::FromFile(Path(dir / "other.stg")), false, false);
    ADD_FAILURE() << "opened a file without a header";
  } catch (const CMyException& e) {
    // The file itself exists; what is not found is the @Header stream inside it.
    EXPECT_EQ(e.GetHResult(), STG_E_FILENOTFOUND);
  }
  velmora::test::WriteFileBytes(dir / "plain.txt", "just some text, no compound file\n");
  // For a file that is no compound file the last argument decides: false gives null, true gives
  // the exception checked next.
  EXPECT_EQ(OpenDesignTemplate(DesignReference::FromFile(Path(dir / "plain.txt")), false, false), nullptr);
  try {
    OpenDesignTemplate(DesignReference::FromFile(Path(dir / "plain.txt")), false, true);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
  }
  try {
    // OpenDesign takes no such flag. It throws, keeps the file-invalid code and adds a text about
    // the template file.
    OpenDesign(DesignReference::FromFile(Path(dir / "plain.txt")));
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
    EXPECT_NE(std::string(e.what()).find("Cannot open template file"), std::string::npos);
  }
  EXPECT_EQ(ReadDesignFileHeader(Path(dir / "plain.txt")).kind, -1);
  // A path with no file behind it throws even with the false flag, so a null result tells the
  // caller that a file was there but could not be opened as a design.
  try {
    OpenDesignTemplate(DesignReference::FromFile(Path(dir / "missing.sst")), false, false);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), STG_E_FILENOTFOUND);
  }
  // Kind 3 has no class; a header that says NoTemplate does not open as one; a stored kind of -1
  // is the "no kind" mark, refused like the others when asked to throw.
  for (auto [kind, flags] : {std::pair<int, uint32_t>{3, 0u}, {8, DesignHeader::NoTemplate}, {-1, 0u}}) {
    {
      // The inner block releases the storage before the file is opened below. The file gets a
      // header and nothing else, so the refusal has to come from the header.
      CComPtr<IStorage> root = NewFile(dir / "k.sst");
      DesignHeader header;
      header.kind = kind;
      header.flags = flags;
      WriteDesignHeader(root, header);
      root->Commit(STGC_DEFAULT);
    }
    EXPECT_EQ(OpenDesignTemplate(DesignReference::FromFile(Path(dir / "k.sst")), false, false), nullptr);
    EXPECT_THROW(OpenDesignTemplate(DesignReference::FromFile(Path(dir / "k.sst")), false, true),
                 CMyException);
  }
}

TEST_F(DesignFileTest, SaveAsOpenSaveAndCutMarks) {
  auto design = CreateNewDesign(SubjectStrip);
  EXPECT_TRUE(design->IsNew());
  design->m_description = u"Strip";
  design->m_key = u"S1";
  design->m_limitCode = u"tag";
  const auto first = dir / "first.sst";
  dialog.answer = first.u16string();
  ASSERT_TRUE(design->SaveAs(nullptr));
  EXPECT_EQ(dialog.lastExtension, u"sst");
  // A successful SaveAs clears the modified flag, while IsNew stays true on the same object.
  EXPECT_TRUE(design->IsNew());
  EXPECT_FALSE(design->IsModified());
  // Unchanged cut marks are not written by a plain save.
  std::set<std::string> listing = OleListing(first);
  // A listing line is matched whole where the size is known, as for the 2-byte @Attributes.
  // Elsewhere rfind with position 0 tests for a line that starts with the prefix, and the blank
  // after Default keeps longer names from matching.
  EXPECT_EQ(listing.count("D @Images"), 1u);
  EXPECT_EQ(listing.count("S @Attributes 2"), 1u);
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @Images/Default ", 0) == 0; }));
  EXPECT_FALSE(std::any_of(listing.begin(), listing.end(),
                           [](const std::string& l) { return l.rfind("S @CutMarks", 0) == 0; }));

  auto opened = OpenDesignTemplate(DesignReference::FromFile(Path(first)), true, true);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->GetType(), SubjectStrip);
  EXPECT_EQ(std::u16string(opened->m_limitCode.GetString()), u"tag");
  EXPECT_EQ(opened->m_revision, 1u);
  EXPECT_EQ(opened->m_id, design->m_id);
  EXPECT_TRUE(opened->GetCutMarks().marks.empty());
  EXPECT_FALSE(opened->IsReadOnly());
  ASSERT_TRUE(opened->Save(nullptr));
  listing = OleListing(first);
  EXPECT_FALSE(std::any_of(listing.begin(), listing.end(),
                           [](const std::string& l) { return l.rfind("S @CutMarks", 0) == 0; }));

  // This is a copy: adding a mark to it leaves the design as it was until SetCutMarks is called.
  CCutMarks marks = opened->GetCutMarks();
  marks.marks.push_back({2.5, true, false});
  // The flag is cleared first so that the checks below show the effect of SetCutMarks alone.
  opened->SetModified(false);
  opened->SetCutMarks(opened->GetCutMarks());  // equal: nothing changes
  EXPECT_FALSE(opened->IsModified());
  opened->SetCutMarks(marks);
  EXPECT_TRUE(opened->IsModified());
  ASSERT_TRUE(opened->Save(nullptr));
  listing = OleListing(first);
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @CutMarks", 0) == 0; }));

  // Save As onto another file copies the images that were never loaded and always writes cut marks.
  auto reopened = OpenDesignTemplate(DesignReference::FromFile(Path(first)), true, true);
  const auto second = dir / "second.sst";
  dialog.answer = second.u16string();
  ASSERT_TRUE(reopened->SaveAs(nullptr));
  EXPECT_EQ(std::u16string(reopened->GetPath().GetString()), second.u16string());
  listing = OleListing(second);
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @CutMarks", 0) == 0; }));
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @Images/Default ", 0) == 0; }));
  auto copy = OpenDesignTemplate(DesignReference::FromFile(Path(second)), false, true);
  ASSERT_EQ(copy->GetCutMarks().marks.size(), 1u);
  EXPECT_EQ(copy->GetCutMarks().marks[0].offset, 2.5);
  yvoImage::ImageSize size{};
  ASSERT_EQ(S_OK, copy->GetImage(false)->GetSize(&size));
  EXPECT_EQ(size.units, yvoImage::Inch);
  EXPECT_EQ(size.width, 8);
  // SaveAs on the new design writes 1, the two saves of the opened one make 2 and 3, and Save As
  // onto the second file makes 4.
  EXPECT_EQ(copy->m_revision, 4u);  // every header write counts
}

// The program keeps the dialog's folder among its remembered folders, which it writes at exit:
// with a keeper installed, the chosen folder goes to it.
TEST_F(DesignFileTest, TheChosenFolderGoesToTheInstalledKeeper) {
  // The local dir and dialog hide the fixture's members. The local hook was installed last, so it
  // is the one asked, and it hands back to the fixture's hook when the test body ends.
  TempDir dir;
  SaveDialog dialog;
  std::vector<CString> kept;
  // The second function holds a reference to kept, so the keeper must be taken out again before
  // kept goes out of scope.
  SetDesignFileFolderKeeper([] { return CString(); },
                            [&kept](const CString& folder) { kept.push_back(folder); });
  auto design = CreateNewDesign(SubjectStrip);
  dialog.answer = (dir / "strip.sst").u16string();
  // EXPECT, unlike ASSERT, carries on after a failed save, so the reset below is still reached.
  EXPECT_TRUE(design->SaveAs(nullptr));
  SetDesignFileFolderKeeper(nullptr, nullptr);
  EXPECT_EQ(kept, std::vector<CString>{Path(dir.path())});
}

TEST_F(DesignFileTest, SameDesignSavesToSameBytes) {
  auto a = CreateNewDesign(FolderHeader);
  auto b = CreateNewDesign(FolderHeader);
  // The id is stored in the header, so two different ids would make the @Header streams differ.
  b->m_id = a->m_id;
  dialog.answer = (dir / "a.fht").u16string();
  ASSERT_TRUE(a->SaveAs(nullptr));
  dialog.answer = (dir / "b.fht").u16string();
  ASSERT_TRUE(b->SaveAs(nullptr));
  CComPtr<IStorage> ra, rb;
  ASSERT_EQ(S_OK, StgOpenStorage((dir / "a.fht").u16string().c_str(), nullptr,
                                 STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &ra));
  ASSERT_EQ(S_OK, StgOpenStorage((dir / "b.fht").u16string().c_str(), nullptr,
                                 STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &rb));
  for (const char16_t* name : {u"@Header", u"@Attributes"})
    EXPECT_EQ(StreamBytes(ra, name), StreamBytes(rb, name));
  CComPtr<IStorage> ia, ib;
  ASSERT_EQ(S_OK, ra->OpenStorage(u"@Images", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &ia));
  ASSERT_EQ(S_OK, rb->OpenStorage(u"@Images", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &ib));
  EXPECT_EQ(StreamBytes(ia, u"Default"), StreamBytes(ib, u"Default"));
  // StreamBytes gives an empty string for a stream it cannot open, so two absent images would pass
  // the comparison above without this check.
  EXPECT_FALSE(StreamBytes(ia, u"Default").empty());
}

TEST_F(DesignFileTest, OrientationVersionsMustMatchTheHeader) {
  auto design = CreateNewDesign(PackPlate);
  const auto path = dir / "plate.stg";
  dialog.answer = path.u16string();
  ASSERT_TRUE(design->SaveAs(nullptr));
  {
    // The header claims orientation versions over a lone Default image.
    CComPtr<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.u16string().c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                   nullptr, 0, &root));
    // Starting from the stored header keeps the saved kind, id and texts, so the added flag is
    // what the opener has to object to.
    DesignHeader header = ReadDesignHeader(root, true);
    header.flags |= DesignHeader::OrientationVersions;
    WriteDesignHeader(root, header);
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  try {
    OpenDesignTemplate(DesignReference::FromFile(Path(path)), false, true);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
  }

  // Made for real, the versions open and survive a save.
  design->MakeOrientationVersions(Default);
  EXPECT_TRUE(design->GetImageSetFlag(Default));
  // Save needs no queued answer: it writes to the path that SaveAs chose and so replaces the
  // altered header.
  ASSERT_TRUE(design->Save(nullptr));
  auto opened = OpenDesignTemplate(DesignReference::FromFile(Path(path)), false, true);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->GetDefaultImageSetFlag());
  yvoImage::ImageSize h{}, v{};
  ASSERT_EQ(S_OK, opened->GetHorizontalImageEx(false)->GetSize(&h));
  ASSERT_EQ(S_OK, opened->GetVerticalImageEx(false)->GetSize(&v));
  // The two versions have their sides swapped: the width of one is the height of the other.
  EXPECT_EQ(h.width, v.height);
  EXPECT_EQ(h.height, v.width);
}

TEST_F(DesignFileTest, PreviewAndCustomerSetsAndPrivateCopies) {
  auto design = CreateNewDesign(PackLayout);
  design->AddPreviewImageSet();
  design->AddCustomerImageSet();
  const auto path = dir / "pack.stg";
  dialog.answer = path.u16string();
  ASSERT_TRUE(design->SaveAs(nullptr));
  std::set<std::string> listing = OleListing(path);
  for (const char* name : {"S @Images/Default ", "S @Images/Preview ", "S @Images/Customer "})
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [&](const std::string& l) {
      return l.rfind(name, 0) == 0;
    })) << name;

  auto opened = OpenDesignTemplate(DesignReference::FromFile(Path(path)), false, true);
  EXPECT_TRUE(opened->HasPreviewImageSet());
  // Both pointers are held at once, so different addresses prove two objects and not memory that
  // was used again.
  CComPtr<yvoImage::IImage> a = opened->GetImageForKind(Preview, true);
  CComPtr<yvoImage::IImage> b = opened->GetImageForKind(Preview, true);
  EXPECT_NE(a.p, b.p);  // outside edit mode private copies are fresh and not cached
  EXPECT_FALSE(opened->ImageSets[Preview].image);

  auto editing = OpenDesignTemplate(DesignReference::FromFile(Path(path)), true, true);
  // Removing the set changes the open design; the save then takes the Preview stream out of the
  // file and leaves Customer in place.
  editing->RemovePreviewImageSet();
  ASSERT_TRUE(editing->Save(nullptr));
  listing = OleListing(path);
  EXPECT_FALSE(std::any_of(listing.begin(), listing.end(),
                           [](const std::string& l) { return l.rfind("S @Images/Preview", 0) == 0; }));
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @Images/Customer ", 0) == 0; }));

  // A composite page has no preview set and keeps its versions as Rotated and NonRotated.
  auto page = CreateNewDesign(CompositePage);
  EXPECT_EQ(page->ImageSetName(Preview), nullptr);
  page->MakeOrientationVersions(Default);
  dialog.answer = (dir / "page.stg").u16string();
  ASSERT_TRUE(page->SaveAs(nullptr));
  listing = OleListing(dir / "page.stg");
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @Images/Rotated ", 0) == 0; }));
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                          [](const std::string& l) { return l.rfind("S @Images/NonRotated ", 0) == 0; }));
}

TEST_F(DesignFileTest, MemoryReferenceOpensReadOnly) {
  auto design = CreateNewDesign(OrderHeader);
  dialog.answer = (dir / "o.stg").u16string();
  ASSERT_TRUE(design->SaveAs(nullptr));
  const std::string bytes = velmora::test::ReadFileBytes(dir / "o.stg");
  DesignReference reference;
  reference.source = Memory;
  // QByteArray copies the bytes, and the shared pointer keeps that copy alive for as long as a
  // reference holds it.
  reference.bytes = std::make_shared<QByteArray>(bytes.data(), int(bytes.size()));
  // Edit mode is asked for here. With bytes in memory as the source that is no error, but the
  // design comes back read-only.
  auto opened = OpenDesignTemplate(reference, true, true);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->IsReadOnly());
  EXPECT_EQ(opened->GetType(), OrderHeader);
  EXPECT_TRUE(opened->GetImage(false));
  DesignReference none;
  EXPECT_THROW(OpenDesignStorage(none, false, false), CMyException);
}

}  // namespace

namespace {

TEST_F(DesignFileTest, FileHeldByAnotherProgramOpensReadOnly) {
  // SetUp gives a size to the strip alone, so this kind gets its own; TearDown clears it again.
  SetDefaultDesignSize(FolderHeader, TYvoSize{yvoImage::Inch, 8, 2, 0});
  auto design = CreateNewDesign(FolderHeader);
  design->m_key = u"held";
  const auto path = dir / "held.fht";
  dialog.answer = path.u16string();
  ASSERT_TRUE(design->SaveAs(nullptr));

  // Another program edits the file: a child process holds it open for reading and writing until
  // it is told to end, or for 30 seconds at most.
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Left unreleased on purpose of the hold: the storage has to stay open until the process ends,
    // when the system closes the file.
    IStorage* held = nullptr;
    const HRESULT hr = StgOpenStorage(path.u16string().c_str(), nullptr,
                                      STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &held);
    // The answer is sent whether or not the open worked, so the parent's blocking read returns and
    // can tell a held file from a failed open.
    const char answer = SUCCEEDED(hr) ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    // The child also inherited the write end of release, so the parent's death would not show as a
    // hangup. The limit of 30000 ms is what ends the child when no byte comes.
    pollfd wait{release[0], POLLIN, 0};
    poll(&wait, 1, 30000);
    // Returning would run the rest of the test in two processes, and exit would run handlers and
    // flush buffers inherited from the parent.
    _exit(0);
  }
  // A destructor does this so that a failed ASSERT, which returns early, still ends and reaps the
  // child. The byte must go out before waitpid, or the wait would last until the child's time
  // limit.
  struct Release {
    pid_t child;
    int fd;
    ~Release() {
      (void)!write(fd, "x", 1);
      int status = 0;
      waitpid(child, &status, 0);
    }
  } releaseChild{child, release[1]};
  char answer = 0;
  // Blocks until the child has tried its open; opening the design earlier could win the race for
  // the file.
  ASSERT_EQ(1, read(ready[0], &answer, 1));
  ASSERT_EQ(answer, 'y');

  // Declared after releaseChild and so destroyed before it: the child holds the file for the whole
  // life of this design. Edit mode falls back to read-only here instead of failing.
  auto opened = OpenDesignTemplate(DesignReference::FromFile(Path(path)), true, true);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->IsReadOnly());
  EXPECT_EQ(std::u16string(opened->m_key.GetString()), u"held");
  EXPECT_TRUE(opened->GetImage(false));
  EXPECT_EQ(ReadDesignFileHeader(Path(path)).kind, FolderHeader);
  EXPECT_THROW(opened->Save(nullptr), CMyException);  // nothing is written over the other's file
}

}  // namespace
