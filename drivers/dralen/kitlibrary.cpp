/*
 * Loads the order kit's libraries at run time and calls them through a table of entry addresses.
 * Load fills that table and has to come first; Start then checks the server, builds a temporary
 * folder tree with the definition files, passes the options and starts the kit. BeginBatch opens
 * the single batch kept in m_batch, AddPage adds images to it and sends them, and SendBatch or
 * DestroyBatch finishes it. Failures on this path are thrown as exceptions, while Stop and Unload
 * ignore kit results so that cleanup runs to its end.
 */
#include "dralen/kitlibrary.h"

#include <cstdio>

#include "dralen/definitionresources.h"
#include "framework/driverutil.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"
#include "win32/shellapi.h"
#include "win32/threads.h"
#include "win32/wintime.h"

namespace dralen {

namespace {

// The kit's version definition files travel inside the driver, so that the kit always reads
// the vocabulary this driver was built against.
const ResourceTableRegistrar g_definitionFiles({}, {kDefinitionResources[0], kDefinitionResources[1],
                                                    kDefinitionResources[2], kDefinitionResources[3],
                                                    kDefinitionResources[4], kDefinitionResources[5],
                                                    kDefinitionResources[6], kDefinitionResources[7],
                                                    kDefinitionResources[8]});

// Pairs a "TXT" resource in the driver with the file name it gets in the kit's Version folder.
struct DefinitionFile {
  const char16_t* resource;
  const char* file;
};
// Start writes out every row, and a row whose resource cannot be found makes it throw. A new
// definition therefore needs its resource registered above as well as a row here.
const DefinitionFile kDefinitionFiles[] = {
    {u"ATTY_4_05", "atty_4_05.txt"},
    {u"ATTY_4_2", "atty_4_2.txt"},
    {u"ATTYBITS_4_05", "attybits_4_05.txt"},
    {u"ATTYBITS_4_2", "attybits_4_2.txt"},
    {u"COMPLETION_4_05", "completion_4_05.txt"},
    {u"COMPLETION_4_2", "completion_4_2.txt"},
    {u"CONTENT_4_05", "content_4_05.txt"},
    {u"CONTENT_4_2", "content_4_2.txt"},
    {u"REFUSEATTY", "RefuseAtty.ini"},
};

// Room for the longest path Windows allows, 32767 UTF-16 units, and its terminator.
constexpr DWORD kLongPath = 32768;

// The order must match the folder enumerators, because CreateFolders pairs names and m_folders by
// index and kVersion later selects where the definition files go.
const char* const kFolderNames[] = {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Serialize", "Version"};

std::u16string KitText(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// Has to follow the failed call directly, since another system call in between may replace the
// error code.
[[noreturn]] void ThrowLastError() { throw win32_error(GetLastError()); }

// The colon counts too, so that a drive-relative name such as "C:x.dll" is cut after "C:".
bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

bool AlreadyExists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// The name follows the tick count: 305419896 is 0x12345678 and gives "DB~12345678". That is 11
// characters and a terminator, within the 16 available.
std::string TickName(const char* format) {
  char name[16];
  std::snprintf(name, sizeof name, format, unsigned(GetTickCount()));
  return name;
}

// Does nothing; Load uses its address to find the module this code lives in.
void KitAnchor() {}

// These types must agree with the kit's functions in every parameter. The addresses come untyped
// from GetProcAddress, so the compiler cannot notice a mismatch.
typedef int (*SetPathOptionsFn)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                const char16_t*, const char16_t*, const char16_t*, const char16_t*);
typedef int (*SetConnectionOptionsFn)(const char16_t*, const char16_t*, int, int);
typedef int (*SetClientOptionsFn)(int, int, const char16_t*, int, const char16_t*, const char16_t*,
                                  const char16_t*, bool);
typedef int (*CheckConnectionFn)(const char16_t*, const char16_t*, int);
typedef int (*NoArgumentFn)();
typedef int (*CreateBatchFn)(int, int, int, HBATCH*);
typedef int (*SetOrderAttyBoolFn)(HBATCH, int, bool);
typedef int (*SetOrderAttyIntFn)(HBATCH, int, int);
typedef int (*SetOrderAttyWStrFn)(HBATCH, int, const char16_t*);
// Shared by SendBatch and DestroyBatch, which both take the address of the handle and not the
// handle itself.
typedef int (*BatchOutFn)(HBATCH*);
typedef int (*AddImageFn)(HBATCH, const char16_t*, const char16_t*, const char16_t*, const char16_t*, int,
                          bool, HIMAGE*);
typedef int (*AddImageJobFn)(HIMAGE, int, int, int, int, HJOB*);
typedef int (*SetJobAttyIntFn)(HJOB, int, int);
typedef int (*SetJobAttyWStrFn)(HJOB, int, const char16_t*);
typedef int (*SendImageFn)(HIMAGE);

}  // namespace

// The rows must stand in the order of the entry enumerators, because Load stores each address
// under its row number. Lookup uses the decorated name: SetOrderAtty has three overloads and
// SetJobAtty two, and only the decoration tells them apart.
const CKitLibrary::EntryName CKitLibrary::kEntryNames[kEntryCount] = {
    {"SetPathOptions", "?SetPathOptions@@YAHPBG0000000@Z"},
    {"SetConnectionOptions", "?SetConnectionOptions@@YAHPBG0HH@Z"},
    {"SetClientOptions", "?SetClientOptions@@YAHHHPBGH000_N@Z"},
    {"CheckConnection", "?CheckConnection@@YAHPBG0H@Z"},
    {"StartLW", "?StartLW@@YAHXZ"},
    {"StopLW", "?StopLW@@YAHXZ"},
    {"CreateBatch", "?CreateBatch@@YAHHHHPAPAUHBATCH__@@@Z"},
    {"SetOrderAttyBool", "?SetOrderAtty@@YAHQAUHBATCH__@@H_N@Z"},
    {"SetOrderAttyInt", "?SetOrderAtty@@YAHQAUHBATCH__@@HH@Z"},
    {"SetOrderAttyWStr", "?SetOrderAtty@@YAHQAUHBATCH__@@HPBG@Z"},
    {"SendBatch", "?SendBatch@@YAHPAPAUHBATCH__@@@Z"},
    {"DestroyBatch", "?DestroyBatch@@YAHPAPAUHBATCH__@@@Z"},
    {"AddImage", "?AddImage@@YAHQAUHBATCH__@@PBG111H_NPAPAUHIMAGE__@@@Z"},
    {"AddImageJob", "?AddImageJob@@YAHQAUHIMAGE__@@HHHHPAPAUHJOB__@@@Z"},
    {"SetJobAttyInt", "?SetJobAtty@@YAHQAUHJOB__@@HH@Z"},
    {"SetJobAttyWStr", "?SetJobAtty@@YAHQAUHJOB__@@HPBG@Z"},
    {"SendImage", "?SendImage@@YAHQAUHIMAGE__@@@Z"},
};

// Load goes down this list and Unload back up. The file at index kLinkwell is the one the entries
// are taken from.
const char* const CKitLibrary::kLibraryFiles[kLibraryCount] = {
    "libtrelby.so", "libvexadriver.so", "libvexacomm.so", "libvexazyk.so", "liblinkwell.so"};

// Can be called again: libraries already held are skipped. If one fails, those before it stay
// loaded, so a later call continues from there and Unload still frees them.
void CKitLibrary::Load(const std::string& folderName) {
  // Folders on Linux are often longer than MAX_PATH; a cut name would miss the kit.
  std::u16string self(kLongPath, u'\0');
  // Asking by address gives the driver's own module; a null handle would name the host program's
  // file instead.
  const HMODULE module = win32::ModuleFromAddress(reinterpret_cast<const void*>(&KitAnchor));
  const DWORD length = module ? GetModuleFileNameW(module, self.data(), kLongPath) : 0;
  if (length == 0 || length >= kLongPath) ThrowLastError();
  self.resize(length);
  std::string folder = win32::Utf16ToMultiByte(self, CP_ACP);
  // Keeps everything up to and including the last separator: "/opt/drv/dralen.so" becomes
  // "/opt/drv/", to which folderName is added.
  size_t cut = folder.size();
  while (cut > 0 && !IsSeparator(folder[cut - 1])) --cut;
  folder = pixdrop::AppendPathSeparator(folder.substr(0, cut) + folderName);

  for (int i = 0; i < kLibraryCount; ++i) {
    if (m_libraries[i]) continue;
    const std::u16string path = KitText(folder + kLibraryFiles[i]);
    // With this flag the search for a library's own dependencies starts in the kit folder and not
    // in the host program's.
    const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) ThrowLastError();
    if (i != kLinkwell) {
      m_libraries[i] = library;
      continue;
    }
    // The library is recorded only after all its entries are found. A missing one empties the
    // table and frees the library, so no partly filled table remains and the next Load tries
    // again.
    for (int e = 0; e < kEntryCount; ++e) {
      m_entries[e] = GetProcAddress(library, kEntryNames[e].exported);
      if (!m_entries[e]) {
        // Saved first because FreeLibrary may change the last error.
        const DWORD error = GetLastError();
        ClearEntries();
        FreeLibrary(library);
        throw win32_error(error);
      }
    }
    m_libraries[i] = library;
  }
}

// Runs in Start before anything is created and again in BeginBatch, so a server that has gone away
// since is noticed before a batch is opened.
void CKitLibrary::CheckConnection(const std::string& host, const std::string& portText) {
  const int result =
      Call<CheckConnectionFn>(kCheckConnection)(KitText(host).c_str(), KitText(portText).c_str(), 3);
  if (result != 0) throw check_connection_error(result, host, portText);
}

// The root is chosen once and kept until Unload. The subfolders are created on each call, and
// existing ones are accepted, so a repeated Start reuses the tree.
void CKitLibrary::CreateFolders() {
  if (m_root.empty()) {
    // A folder that does not fit the buffer is answered with its size only; taking the empty
    // buffer for it would put the tree into the working folder.
    std::u16string temp(kLongPath, u'\0');
    const DWORD length = GetTempPathW(kLongPath, temp.data());
    if (length == 0) ThrowLastError();
    if (length >= kLongPath) throw win32_error(ERROR_INSUFFICIENT_BUFFER);
    temp.resize(length);
    const std::string base = pixdrop::AppendPathSeparator(win32::Utf16ToMultiByte(temp, CP_ACP));
    // Creating the folder is itself the test for a free name, so two processes cannot end up
    // sharing a root. After a clash the pause lets the tick count move on to a new name.
    for (;;) {
      const std::string root = base + TickName("DB~%08X");
      if (CreateDirectoryA(root.c_str(), nullptr)) {
        // Set only after the folder was created here, because Unload deletes whatever m_root
        // names.
        m_root = root;
        break;
      }
      if (!AlreadyExists(GetLastError())) ThrowLastError();
      Sleep(1000);
    }
    for (int i = 0; i < kFolderCount; ++i) m_folders[i] = m_root + "\\" + kFolderNames[i];
  }
  for (const std::string& folder : m_folders)
    if (!CreateDirectoryA(folder.c_str(), nullptr) && !AlreadyExists(GetLastError())) ThrowLastError();
}

// Needs CreateFolders to have run, as the path is built from m_folders. An existing file is
// overwritten, and an empty resource is treated as a failure.
void CKitLibrary::WriteDefinitionFile(const char16_t* resourceName, const char* fileName) {
  const HMODULE module = pixdrop::DriverModule();
  // Clears any code left by earlier work, so that it is not reported as the reason for a failure
  // here.
  SetLastError(0);
  const HRSRC resource = FindResourceW(module, resourceName, u"TXT");
  if (!resource) ThrowLastError();
  const DWORD size = SizeofResource(module, resource);
  if (size == 0) ThrowLastError();
  const HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) ThrowLastError();
  const void* bytes = LockResource(loaded);
  if (!bytes) ThrowLastError();
  const std::string path = m_folders[kVersion] + "\\" + fileName;
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  // Taken before CloseHandle, which may replace it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  // A short write, say 1000 of 4096 bytes, can succeed without an error code, so a write fault is
  // reported in its place.
  if (!ok || written != size) throw win32_error(ok ? DWORD(ERROR_WRITE_FAULT) : error);
}

// The server is checked first, so an unreachable one leaves no folders behind. The definition
// files are in place before the kit learns their path, and all options are set before StartLW. A
// later failure leaves the folder tree for Unload to remove.
void CKitLibrary::Start(const std::string& host, DWORD port, int machineId, int machineType,
                        const std::string& softwareVersion, const std::string& dealerNumber,
                        const std::u16string& dealerName, bool noTrashCopies) {
  // The largest port value, 4294967295, has ten digits and fits.
  char portText[16];
  std::snprintf(portText, sizeof portText, "%u", unsigned(port));
  CheckConnection(host, portText);
  CreateFolders();
  for (const DefinitionFile& definition : kDefinitionFiles)
    WriteDefinitionFile(definition.resource, definition.file);

  std::u16string folders[kFolderCount];
  for (int i = 0; i < kFolderCount; ++i) folders[i] = KitText(m_folders[i]);
  // The arguments follow the order of kFolderNames.
  int result = Call<SetPathOptionsFn>(kSetPathOptions)(
      folders[kData].c_str(), folders[kDelete].c_str(), folders[kPict].c_str(), folders[kProt].c_str(),
      folders[kRecv].c_str(), folders[kSend].c_str(), folders[kSerialize].c_str(), folders[kVersion].c_str());
  if (result != 0) throw kit_error("SetPathOptions", result);
  result = Call<SetConnectionOptionsFn>(kSetConnectionOptions)(KitText(host).c_str(),
                                                               KitText(portText).c_str(), 10, 10);
  if (result != 0) throw kit_error("SetConnectionOptions", result);
  result = Call<SetClientOptionsFn>(kSetClientOptions)(
      machineId, machineType, KitText(softwareVersion).c_str(), 0, u"", KitText(dealerNumber).c_str(),
      dealerName.c_str(), noTrashCopies);
  if (result != 0) throw kit_error("SetClientOptions", result);
  result = Call<NoArgumentFn>(kStartLW)();
  if (result != 0) throw kit_error("StartLW", result);
  // Kept only once the kit has started; BeginBatch uses them for its own connection check.
  m_host = host;
  m_port = portText;
}

// Only one batch can be open, so a handle still in m_batch is refused before the kit is called. If
// setting an attribute fails, the new batch stays in m_batch until DestroyBatch or Unload removes
// it.
void CKitLibrary::BeginBatch(const std::u16string& orderReference, bool imageEnhancementOption) {
  if (m_batch) throw kit_error(nullptr, 1);
  CheckConnection(m_host, m_port);
  int result = Call<CreateBatchFn>(kCreateBatch)(0, 3, 0, &m_batch);
  if (result != 0) throw kit_error("CreateBatch", result);
  result = Call<SetOrderAttyWStrFn>(kSetOrderAttyWStr)(m_batch, 341, orderReference.c_str());
  if (result != 0) throw set_atty_error("SetOrderAtty", 341, result);
  // With the option off, no value is sent for this attribute.
  if (imageEnhancementOption) {
    result = Call<SetOrderAttyIntFn>(kSetOrderAttyInt)(m_batch, kImageEnhancementAttribute, 1);
    if (result != 0) throw set_atty_error("SetOrderAtty", kImageEnhancementAttribute, result);
  }
}

// Needs the batch opened by BeginBatch. The image is added first, then its print job and the job's
// attributes; SendImage comes last so that the image leaves with its job complete.
void CKitLibrary::AddPage(int copies, const std::string& fileName, const std::u16string& backprint,
                          int surface, int widthMillimetres, int lengthMillimetres) {
  HIMAGE image = nullptr;
  int result = Call<AddImageFn>(kAddImage)(m_batch, KitText(fileName).c_str(), nullptr, nullptr, u"VRK://", 4,
                                           false, &image);
  if (result != 0) throw kit_error("AddImage", result);
  HJOB job = nullptr;
  // Width, surface and copies go in as arguments here, while the length follows as a separate job
  // attribute.
  result = Call<AddImageJobFn>(kAddImageJob)(image, 1, surface, widthMillimetres, copies, &job);
  if (result != 0) throw kit_error("AddImageJob", result);
  result = Call<SetJobAttyIntFn>(kSetJobAttyInt)(job, 40, lengthMillimetres);
  if (result != 0) throw set_atty_error("SetJobAtty", 40, result);
  // Without a backprint the attribute stays unset. Longer text is cut: of 100 characters the first
  // 85 are sent, as 85 times 2 bytes is 170.
  if (!backprint.empty()) {
    // The attribute holds 170 bytes of UCS-2.
    result = Call<SetJobAttyWStrFn>(kSetJobAttyWStr)(job, 91, backprint.substr(0, 85).c_str());
    if (result != 0) throw set_atty_error("SetJobAtty", 91, result);
  }
  result = Call<SendImageFn>(kSendImage)(image);
  if (result != 0) throw kit_error("SendImage", result);
}

// The kit receives the address of m_batch, and nothing is cleared here. A handle still there
// afterwards makes the next BeginBatch refuse until DestroyBatch has run.
void CKitLibrary::SendBatch() {
  const int result = Call<BatchOutFn>(kSendBatch)(&m_batch);
  if (result != 0) throw kit_error("SendBatch", result);
}

// Returns false if no batch was open and true once one was destroyed. When the kit reports an
// error the handle is kept, so the call can be repeated or left to Unload.
bool CKitLibrary::DestroyBatch() {
  if (!m_batch) return false;
  const int result = Call<BatchOutFn>(kDestroyBatch)(&m_batch);
  if (result != 0) throw kit_error("DestroyBatch", result);
  // The kit leaves the variable as it was and refuses the old value from now on.
  m_batch = nullptr;
  return true;
}

// The entry is tested because Unload also comes here when Load never ran or failed.
void CKitLibrary::Stop() {
  if (m_entries[kStopLW]) Call<NoArgumentFn>(kStopLW)();
}

// Stop and Unload take a null entry to mean that the kit cannot be called, so the table must be
// emptied whenever the library goes.
void CKitLibrary::ClearEntries() {
  for (FARPROC& entry : m_entries) entry = nullptr;
}

// Takes everything down in reverse: batch, kit, libraries, then folders. The kit calls need the
// libraries still loaded, and the folders go last, when the kit no longer uses them. Works from
// any state, and a second call finds nothing left to do.
void CKitLibrary::Unload() {
  if (m_batch && m_entries[kDestroyBatch]) Call<BatchOutFn>(kDestroyBatch)(&m_batch);
  m_batch = nullptr;
  Stop();
  m_host.clear();
  m_port.clear();
  // The test comes before the decrement, so five libraries are freed as 4, 3, 2, 1, 0, the reverse
  // of loading.
  for (int i = kLibraryCount; i-- > 0;) {
    if (m_libraries[i]) FreeLibrary(m_libraries[i]);
    m_libraries[i] = nullptr;
  }
  ClearEntries();
  if (!m_root.empty()) {
    std::u16string from = KitText(m_root);
    from.push_back(u'\0');  // the list ends with an empty name
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Deletes without asking or showing errors, and without FOF_ALLOWUNDO, so the tree does not go
    // to the recycle bin.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&operation);
    // Forgotten whether or not the deletion worked, so the next CreateFolders picks a new root.
    m_root.clear();
    for (std::string& folder : m_folders) folder.clear();
  }
}

}  // namespace dralen
