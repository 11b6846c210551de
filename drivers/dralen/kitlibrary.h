// The order kit as the Dralen driver binds it at run time: its five libraries loaded from a
// folder beside the driver, the function-interface entries it calls, a private folder tree for
// the kit's files and the one batch of the current print job.
#pragma once

#include <exception>
#include <string>

#include "win32/modules.h"
#include "win32/types.h"

// The function interface's opaque handles, declared as the kit declares them.
struct HBATCH__;
struct HIMAGE__;
struct HJOB__;
typedef struct HBATCH__* HBATCH;
typedef struct HIMAGE__* HIMAGE;
typedef struct HJOB__* HJOB;

namespace dralen {

// A failed Win32 step; the code is the last error it left.
struct win32_error : std::exception {
  explicit win32_error(DWORD error) : code(error) {}
  const char* what() const noexcept override { return "win32_error"; }
  DWORD code;
};

// A kit function that answered result; function is null for the driver's own refusals.
struct kit_error : std::exception {
  kit_error(const char* name, int code) : function(name), result(code) {}
  const char* what() const noexcept override { return "kit_error"; }
  const char* function;
  int result;
};

struct check_connection_error : kit_error {
  check_connection_error(int code, std::string hostText, std::string portText)
      : kit_error("CheckConnection", code), host(std::move(hostText)), port(std::move(portText)) {}
  std::string host;
  std::string port;
};

struct set_atty_error : kit_error {
  set_atty_error(const char* name, int id, int code) : kit_error(name, code), attribute(id) {}
  int attribute;
};

// The order attribute the image-enhancement option sets to 1.
inline constexpr int kImageEnhancementAttribute = 11015;

class CKitLibrary {
 public:
  // Positions of the entries, in the order they are looked up.
  enum Entry {
    kSetPathOptions,
    kSetConnectionOptions,
    kSetClientOptions,
    kCheckConnection,
    kStartLW,
    kStopLW,
    kCreateBatch,
    kSetOrderAttyBool,
    kSetOrderAttyInt,
    kSetOrderAttyWStr,
    kSendBatch,
    kDestroyBatch,
    kAddImage,
    kAddImageJob,
    kSetJobAttyInt,
    kSetJobAttyWStr,
    kSendImage,
    kEntryCount
  };
  enum Library { kTrelby, kVexaDriver, kVexaComm, kVexaZyk, kLinkwell, kLibraryCount };

  // The export each entry is resolved by, and the decorated name it stands for.
  struct EntryName {
    const char* exported;
    const char* decorated;
  };
  static const EntryName kEntryNames[kEntryCount];
  static const char* const kLibraryFiles[kLibraryCount];

  CKitLibrary() = default;
  ~CKitLibrary() { Unload(); }
  CKitLibrary(const CKitLibrary&) = delete;
  CKitLibrary& operator=(const CKitLibrary&) = delete;

  void Load(const std::string& folderName);
  void Start(const std::string& host, DWORD port, int machineId, int machineType,
             const std::string& softwareVersion, const std::string& dealerNumber,
             const std::u16string& dealerName, bool noTrashCopies);
  void BeginBatch(const std::u16string& orderReference, bool imageEnhancementOption);
  const std::string& PictureFolder() const { return m_folders[kPict]; }
  void AddPage(int copies, const std::string& fileName, const std::u16string& backprint, int surface,
               int widthMillimetres, int lengthMillimetres);
  void SendBatch();
  // False when no batch was open.
  bool DestroyBatch();
  bool IsLoaded() const { return m_libraries[kLinkwell] != nullptr; }
  void Stop();
  // The teardown: the open batch destroyed, the kit stopped, the libraries freed in reverse
  // order and the folder tree removed.
  void Unload();

  // For tests: the tree's root (empty until made) and the open batch.
  const std::string& Root() const { return m_root; }
  bool HasBatch() const { return m_batch != nullptr; }
  HMODULE Library(int index) const { return m_libraries[index]; }

 private:
  enum Folder { kData, kDelete, kPict, kProt, kRecv, kSend, kSerialize, kVersion, kFolderCount };

  void CreateFolders();
  void WriteDefinitionFile(const char16_t* resourceName, const char* fileName);
  void CheckConnection(const std::string& host, const std::string& portText);
  void ClearEntries();
  template <class F>
  F Call(Entry entry) const {
    return reinterpret_cast<F>(m_entries[entry]);
  }

  FARPROC m_entries[kEntryCount] = {};
  HMODULE m_libraries[kLibraryCount] = {};
  std::string m_root;
  std::string m_folders[kFolderCount];
  std::string m_host;
  std::string m_port;
  HBATCH m_batch = nullptr;
};

}  // namespace dralen
