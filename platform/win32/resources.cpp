/*
 * Keeps string tables and binary resources in a registry keyed by module load address, and answers
 * the Windows resource, string and version calls from it. Registration packs strings into counted
 * blocks of 16 and stores them beside the binaries, so one search by type, name and language
 * serves both. A lookup reduces the module handle to its key and scans this library copy's tables
 * under a lock; if they hold nothing for that module, it tries the copy inside the module itself.
 * Handles and text pointers lead into registered data without copying, so they must not be used
 * once that data is unregistered.
 */
#include "win32/resources.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/modules.h"

// One findable resource. The two flags tell whether the number or the text identifies the type and
// the name; the other field of each pair keeps its default value.
struct HRSRC__ {
  bool intType;
  WORD typeId;
  std::u16string typeName;
  bool intName;
  WORD nameId;
  std::u16string nameText;
  LANGID language;
  // Points at the registrant's own bytes for a binary, and into owned for a string block.
  const void* data;
  DWORD size;
  std::u16string owned;  // string-table blocks keep their bytes here
};

namespace win32::detail {

struct ResourceName {
  bool isInt = true;
  WORD id = 0;
  std::u16string text;  // upper case
};

// The strings map is the source of the texts. The string blocks among the entries are derived from
// it and have to be rebuilt after a change to it.
struct ModuleResources {
  // Entries are held by pointer so that their addresses stay fixed while the vector grows or
  // shifts; resource handles and Registration::binaries depend on that.
  std::vector<std::unique_ptr<HRSRC__>> entries;
  // language -> id -> text
  std::map<LANGID, std::map<UINT, std::u16string>> strings;
};

// What one registration call added, so that its token can later take back just those ids and
// entries.
struct Registration {
  const void* key;
  LANGID language;
  std::vector<UINT> stringIds;
  std::vector<HRSRC__*> binaries;
};

struct ResourceRegistry {
  std::mutex mutex;
  std::map<const void*, ModuleResources> modules;
  std::map<uintptr_t, Registration> registrations;
  uintptr_t nextToken = 1;
};

// Inline, so that every copy of this library in the process (the program and each plug-in
// link it statically) binds to one registry: the loader unifies such objects.
inline ResourceRegistry& TheResourceRegistry() {
  // Built on first use, so static registrars can reach it whatever the order of initialization.
  // Its construction ends before that of the first registrar using it, so it is also destroyed
  // after that registrar.
  static ResourceRegistry registry;
  return registry;
}

}  // namespace win32::detail

// Exported by every module that links this library, so that another copy can reach its tables.
extern "C" __attribute__((visibility("default"), used)) void* VelmoraWin32ResourceRegistry() {
  return &win32::detail::TheResourceRegistry();
}

namespace {

using win32::detail::ModuleResources;
using win32::detail::ResourceName;

// Brings a type or name to one comparable form: a number, or upper-case text. The caller must have
// ruled out null, which would pass for the number 0.
ResourceName NameOf(LPCWSTR name) {
  ResourceName r;
  if (IS_INTRESOURCE(name)) {
    r.id = LOWORD(name);
    return r;
  }
  // Reading stops at the first character that is not a digit, so "#12" and "#12ab" both give 12.
  if (name[0] == u'#') {
    unsigned value = 0;
    for (LPCWSTR p = name + 1; *p >= u'0' && *p <= u'9'; ++p) value = value * 10 + (unsigned)(*p - u'0');
    r.id = (WORD)value;
    return r;
  }
  r.isInt = false;
  for (LPCWSTR p = name; *p; ++p) r.text.push_back(win32::ToUpper(*p));
  return r;
}

// A number and a text never match each other; the form has to agree before the value is compared.
bool TypeMatches(const HRSRC__& e, const ResourceName& type) {
  return e.intType == type.isInt && (type.isInt ? e.typeId == type.id : e.typeName == type.text);
}

bool NameMatches(const HRSRC__& e, const ResourceName& name) {
  return e.intName == name.isInt && (name.isInt ? e.nameId == name.id : e.nameText == name.text);
}

// The program headers are mapped inside the main program, so dladdr() on their address yields its
// load base. The answer is worked out once and kept.
const void* MainProgramBase() {
  static const void* base = [] {
    Dl_info info{};
    const void* phdr = (const void*)getauxval(AT_PHDR);
    return phdr && dladdr(phdr, &info) ? info.dli_fbase : nullptr;
  }();
  return base;
}

// l_ld points at the module's dynamic section, which lies inside the module, so this yields the
// same base as any other address in it.
const void* LinkMapBase(const struct link_map* map) {
  Dl_info info{};
  if (map->l_ld && dladdr((const void*)map->l_ld, &info)) return info.dli_fbase;
  return nullptr;
}

// Module handles come as load addresses, addresses inside a module or dlopen() handles.
const void* ModuleKey(HMODULE module) {
  if (!module) return MainProgramBase();
  // Under glibc a dlopen() handle is the address of a link_map. The handle is therefore compared
  // with each loaded module's map first, without being dereferenced, since it may be a plain
  // address instead.
  if (void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)) {
    struct link_map* map = nullptr;
    bool found = false;
    const void* base = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) == 0) {
      while (map && map->l_prev) map = map->l_prev;
      for (; map; map = map->l_next) {
        if ((void*)map == module) {
          found = true;
          base = map == (struct link_map*)self ? MainProgramBase() : LinkMapBase(map);
          break;
        }
      }
    }
    // Recognizes the main program's own handle even when dlinfo() gave no list to walk.
    if (module == self) {
      found = true;
      base = MainProgramBase();
    }
    // Gives back the reference taken by dlopen() above.
    dlclose(self);
    if (found && base) return base;
  }
  // Not a known handle, so it is taken as an address inside a module.
  Dl_info info{};
  if (dladdr(module, &info) && info.dli_fbase) return info.dli_fbase;
  // An address outside every module serves as its own key, so registration and lookup with the
  // same value still meet.
  return module;
}

// Builds the string-table blocks (16 counted strings each) of one language anew.
void RebuildBlocks(ModuleResources& table, LANGID language) {
  auto& entries = table.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::unique_ptr<HRSRC__>& e) {
                                 return e->intType && e->typeId == 6 && e->language == language;
                               }),
                entries.end());
  auto it = table.strings.find(language);
  // Without strings left in this language, dropping the old blocks was all there was to do.
  if (it == table.strings.end()) return;
  std::map<UINT, std::vector<const std::u16string*>> blocks;
  for (const auto& [id, text] : it->second) {
    // Block numbers start at 1: id 101 goes to block 101 / 16 + 1 = 7, slot 101 % 16 = 5.
    auto& block = blocks[id / 16 + 1];
    block.resize(16, nullptr);
    block[id % 16] = &text;
  }
  for (const auto& [blockId, slots] : blocks) {
    auto e = std::make_unique<HRSRC__>();
    e->intType = true;
    e->typeId = 6;
    e->intName = true;
    e->nameId = (WORD)blockId;
    e->language = language;
    for (const std::u16string* s : slots) {
      // The count has to fit one 16-bit unit, so longer text is cut at 65535. An unused slot still
      // writes its zero count, which keeps later slots in position: a block holding just "Title"
      // has 16 counts and 5 characters, 42 bytes.
      size_t n = s ? std::min<size_t>(s->size(), 0xFFFF) : 0;
      e->owned.push_back((char16_t)n);
      if (n) e->owned.append(*s, 0, n);
    }
    // Taken after the last append, which might have moved the buffer. Moving the unique_ptr below
    // leaves the entry, and so this pointer, in place.
    e->data = e->owned.data();
    e->size = (DWORD)(e->owned.size() * sizeof(char16_t));
    entries.push_back(std::move(e));
  }
}

// Lower is better. A language outside the list gets count, which ranks behind all the listed ones
// but can still be chosen.
int LanguageRank(LANGID candidate, const LANGID* preferred, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (candidate == preferred[i]) return (int)i;
  return (int)count;
}

// The registry of the library copy inside the module whose load address is key, when that
// module exports its accessor (shared libraries do); null otherwise.
win32::detail::ResourceRegistry* RegistryInModule(const void* key) {
  Dl_info info{};
  if (!dladdr(key, &info)) return nullptr;
  // RTLD_NOLOAD yields a handle only for what is already loaded, so asking never brings a module
  // in.
  void* handle = key == MainProgramBase() ? dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)
                                          : dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* accessor = dlsym(handle, "VelmoraWin32ResourceRegistry");
  // Drops just the extra reference. The accessor stays callable as long as the module itself
  // remains loaded.
  dlclose(handle);
  return accessor ? (win32::detail::ResourceRegistry*)((void* (*)())accessor)() : nullptr;
}

// Runs use(table) under its registry's lock. A plug-in links its own copy of this library, so
// its tables may sit in that copy's registry rather than in ours: that one is asked next.
template <class Use>
bool WithModuleTables(HMODULE module, Use use) {
  // use must not call anything that takes the same registry lock, since std::mutex is not
  // recursive. The first lock is released before the second registry is tried, so the two are
  // never held together.
  const void* key = ModuleKey(module);
  auto tryRegistry = [&](win32::detail::ResourceRegistry* registry) {
    std::lock_guard lock(registry->mutex);
    auto it = registry->modules.find(key);
    // A record without entries counts as not found, so that the other registry still gets its
    // turn.
    if (it == registry->modules.end() || it->second.entries.empty()) return false;
    use(it->second);
    return true;
  };
  auto* own = &win32::detail::TheResourceRegistry();
  if (tryRegistry(own)) return true;
  auto* other = RegistryInModule(key);
  return other && other != own && tryRegistry(other);
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, bool anyLanguage, WORD language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ResourceName t = NameOf(type), n = NameOf(name);
  // These flags record how far the search got, to pick the most specific error at the end.
  bool typeSeen = false, nameSeen = false;
  HRSRC best = nullptr;
  // In order of preference. A language that appears twice takes its first position.
  const LANGID preferred[] = {0, LANGIDFROMLCID(GetThreadLocale()), GetUserDefaultLangID(), 0x0409};
  bool any = WithModuleTables(module, [&](const ModuleResources& table) {
    int bestRank = 0;
    for (const auto& e : table.entries) {
      if (!TypeMatches(*e, t)) continue;
      typeSeen = true;
      if (!NameMatches(*e, n)) continue;
      nameSeen = true;
      if (!anyLanguage) {
        if (e->language == language) {
          best = e.get();
          // An exact language needs no ranking, so the first hit ends the whole scan.
          return;
        }
        continue;
      }
      int rank = LanguageRank(e->language, preferred, 4);
      // Equal ranks keep the entry registered first. With US English as the thread's language, a
      // 0x0407 entry (rank 4) gives way to a 0x0409 one (rank 1), and that to a neutral one (rank
      // 0).
      if (!best || rank < bestRank) {
        best = e.get();
        bestRank = rank;
      }
    }
  });
  if (best) return best;
  SetLastError(!any        ? ERROR_RESOURCE_DATA_NOT_FOUND
               : !typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
               : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                           : ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

std::atomic<HMODULE> g_resourceModule{nullptr};

// An address of this copy of the library (internal, so never bound to another copy's).
void Anchor() {}

}  // namespace

uintptr_t RegisterModuleResources(HMODULE module, const StringTableEntry* strings, size_t stringCount,
                                  const BinaryResourceEntry* binaries, size_t binaryCount, LANGID language) {
  auto& registry = win32::detail::TheResourceRegistry();
  const void* key = ModuleKey(module);
  std::lock_guard lock(registry.mutex);
  ModuleResources& table = registry.modules[key];
  // Collects what this call adds; it is stored under the token once the tables are filled.
  win32::detail::Registration reg{key, language, {}, {}};
  if (stringCount) {
    auto& texts = table.strings[language];
    for (size_t i = 0; i < stringCount; ++i) {
      // A null text is stored as an empty one, which string lookups then report as missing.
      texts[strings[i].id] = strings[i].text ? strings[i].text : u"";
      reg.stringIds.push_back(strings[i].id);
    }
    RebuildBlocks(table, language);
  }
  for (size_t i = 0; i < binaryCount; ++i) {
    const BinaryResourceEntry& b = binaries[i];
    // Entries lacking a type or name are skipped, as no search could ask for them.
    if (!b.type || !b.name) continue;
    ResourceName t = NameOf(b.type), n = NameOf(b.name);
    auto e = std::make_unique<HRSRC__>();
    e->intType = t.isInt;
    e->typeId = t.id;
    e->typeName = t.text;
    e->intName = n.isInt;
    e->nameId = n.id;
    e->nameText = n.text;
    e->language = language;
    e->data = b.data;
    e->size = (DWORD)b.size;
    // The raw pointer has to be noted before the move below empties e.
    reg.binaries.push_back(e.get());
    table.entries.push_back(std::move(e));
  }
  uintptr_t token = registry.nextToken++;
  registry.registrations.emplace(token, std::move(reg));
  return token;
}

void UnregisterModuleResources(uintptr_t token) {
  auto& registry = win32::detail::TheResourceRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.registrations.find(token);
  // An unknown or already used token changes nothing.
  if (it == registry.registrations.end()) return;
  const auto& reg = it->second;
  auto mod = registry.modules.find(reg.key);
  if (mod != registry.modules.end()) {
    ModuleResources& table = mod->second;
    auto& entries = table.entries;
    // Entries are matched by address rather than by name, so an equally named resource from
    // another registration stays.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::unique_ptr<HRSRC__>& e) {
                                   return std::find(reg.binaries.begin(), reg.binaries.end(), e.get()) !=
                                          reg.binaries.end();
                                 }),
                  entries.end());
    if (!reg.stringIds.empty()) {
      auto& texts = table.strings[reg.language];
      for (UINT id : reg.stringIds) texts.erase(id);
      // The language goes before the rebuild, which then finds no strings and merely removes the
      // old blocks.
      if (texts.empty()) table.strings.erase(reg.language);
      RebuildBlocks(table, reg.language);
    }
    if (table.entries.empty() && table.strings.empty()) registry.modules.erase(mod);
  }
  // Comes last because reg refers into this record.
  registry.registrations.erase(it);
}

// The object's own address picks the module, so it must be a static object of the module that owns
// the resources. On the stack or heap it would register for the main program. m_module is declared
// before m_token and so is ready when the registration uses it.
ResourceTableRegistrar::ResourceTableRegistrar(std::initializer_list<StringTableEntry> strings,
                                               std::initializer_list<BinaryResourceEntry> binaries,
                                               LANGID language)
    : m_module(ResourceModuleFromAddress(this)),
      m_token(RegisterModuleResources(m_module, strings.begin(), strings.size(), binaries.begin(),
                                      binaries.size(), language)) {}

ResourceTableRegistrar::ResourceTableRegistrar(LANGID language,
                                               std::initializer_list<StringTableEntry> strings,
                                               std::initializer_list<BinaryResourceEntry> binaries)
    : ResourceTableRegistrar(strings, binaries, language) {}

ResourceTableRegistrar::~ResourceTableRegistrar() { UnregisterModuleResources(m_token); }

HMODULE ResourceModuleFromAddress(const void* address) {
  if (address)
    if (HMODULE module = win32::ModuleFromAddress(address)) return module;
  return GetModuleHandleW(nullptr);
}

// Takes name before type, the reverse of FindResourceExW and Find, hence the swapped arguments.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return Find(module, type, name, true, 0); }

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  // Language 0 starts the preference search instead of demanding a neutral entry.
  if (language == 0) return Find(module, type, name, true, 0);
  return Find(module, type, name, false, language);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The global handle is simply the data pointer, so LockResource can return it as it is and
  // nothing has to be freed.
  return (HGLOBAL)resource->data;
}

LPVOID LockResource(HGLOBAL resourceData) { return resourceData; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return resource->size;
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                            LONG_PTR param) {
  if (!type || !name || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ResourceName t = NameOf(type), n = NameOf(name);
  // Languages are gathered under the lock and proc runs after its release, so proc may itself call
  // the resource functions. Each language is reported once.
  std::vector<LANGID> languages;
  WithModuleTables(module, [&](const ModuleResources& table) {
    for (const auto& e : table.entries)
      if (TypeMatches(*e, t) && NameMatches(*e, n) &&
          std::find(languages.begin(), languages.end(), e->language) == languages.end())
        languages.push_back(e->language);
  });
  if (languages.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  for (LANGID language : languages)
    if (!proc(module, type, name, language, param)) break;
  return TRUE;
}

namespace {

// The counted text of string id in its block, or null.
const char16_t* FindString(HINSTANCE instance, UINT id, int& length) {
  HRSRC block = FindResourceW(instance, MAKEINTRESOURCE(id / 16 + 1), RT_STRING);
  if (!block) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto p = (const char16_t*)block->data;
  auto end = p + block->size / sizeof(char16_t);
  // Each step passes one count and its characters. For id 101 that is five slots of block 7.
  for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
  // An unused slot and an empty text both have the count 0 and are both reported as missing.
  if (p >= end || *p == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  length = *p;
  return p + 1;
}

}  // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = 0;
  const char16_t* text = FindString(instance, id, length);
  // Here buffer is really the address of a pointer. It receives null when the string is missing.
  if (size == 0) {
    *(const char16_t**)buffer = text;
    return text ? length : 0;
  }
  if (!text) {
    buffer[0] = 0;
    return 0;
  }
  // One place is kept for the terminator: "Title" with size 4 gives "Tit" and answers 3.
  int n = std::min(length, size - 1);
  std::copy_n(text, n, buffer);
  buffer[n] = 0;
  return n;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = 0;
  const char16_t* text = FindString(instance, id, length);
  if (!text) {
    buffer[0] = 0;
    return 0;
  }
  std::string narrow = win32::Utf16ToMultiByte(std::u16string_view(text, (size_t)length), CP_ACP);
  // The cut is made after conversion, so it counts narrow bytes. Size 0 was refused above, as no
  // pointer to wide text can be handed out here.
  int n = std::min((int)narrow.size(), size - 1);
  std::copy_n(narrow.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

void SetResourceModule(HMODULE module) { g_resourceModule.store(module); }

HMODULE GetResourceModule() {
  HMODULE module = g_resourceModule.load();
  return module ? module : ResourceModuleFromAddress((const void*)&Anchor);
}

const char16_t* win32::FindStringResource(UINT id, const void* caller, int& length) {
  // The last slot stays null, which stands for the main program.
  HMODULE candidates[3] = {g_resourceModule.load(), nullptr, nullptr};
  if (!candidates[0]) candidates[0] = ResourceModuleFromAddress(caller ? caller : (const void*)&Anchor);
  // The module this library copy is linked into is also tried, between the first choice and the
  // main program.
  candidates[1] = ResourceModuleFromAddress((const void*)&Anchor);
  for (HMODULE module : candidates) {
    const char16_t* text = FindString(module, id, length);
    // A miss in an earlier module has already set the last error and a later hit does not clear
    // it, so callers should test the pointer.
    if (text) return text;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

namespace {

void PutWord(std::vector<BYTE>& out, size_t at, WORD value) {
  out[at] = (BYTE)(value & 0xFF);
  out[at + 1] = (BYTE)(value >> 8);
}

void Align4(std::vector<BYTE>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Appends one node {wLength, wValueLength, wType, key, value, children}; wLength is patched
// once the children are in.
template <class Children>
void AppendNode(std::vector<BYTE>& out, const std::u16string& key, const void* value, size_t valueBytes,
                WORD valueLength, WORD type, Children children) {
  Align4(out);
  // An index, since out may move as it grows. For the same reason value must not point into out.
  size_t start = out.size();
  out.resize(start + 6);
  // valueLength is passed separately because its unit varies: characters for text (type 1), bytes
  // for binary values.
  PutWord(out, start + 2, valueLength);
  PutWord(out, start + 4, type);
  for (char16_t c : key) {
    out.push_back((BYTE)(c & 0xFF));
    out.push_back((BYTE)(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  Align4(out);
  auto bytes = (const BYTE*)value;
  out.insert(out.end(), bytes, bytes + valueBytes);
  children();
  // Padding before a following sibling is not counted, so a reader must round the length up to
  // reach it.
  PutWord(out, start, (WORD)(out.size() - start));
}

struct VersionNode {
  const BYTE* start;
  WORD length;
  WORD valueLength;
  WORD type;
  std::u16string key;
  const BYTE* value;
  size_t valueBytes;
  const BYTE* children;
  const BYTE* end;
};

// Reads one node and checks it against limit. False means that the header, the stated length or
// the key does not fit; a value that is too long is shortened instead.
bool ReadNode(const BYTE* p, const BYTE* limit, VersionNode& node) {
  if (limit - p < 6) return false;
  node.start = p;
  node.length = (WORD)(p[0] | p[1] << 8);
  node.valueLength = (WORD)(p[2] | p[3] << 8);
  node.type = (WORD)(p[4] | p[5] << 8);
  // A length of at least 6 also ensures that a walk over siblings moves forward.
  if (node.length < 6 || p + node.length > limit) return false;
  node.end = p + node.length;
  const BYTE* q = p + 6;
  node.key.clear();
  for (;; q += 2) {
    if (node.end - q < 2) return false;
    char16_t c = (char16_t)(q[0] | q[1] << 8);
    if (!c) break;
    node.key.push_back(c);
  }
  q += 2;
  // Rounds up to 4 counted from the node's start. For the root, 6 header bytes and 32 for
  // "VS_VERSION_INFO" with its terminator make 38, so the value starts at 40.
  auto align = [&](const BYTE* x) { return p + ((x - p + 3) & ~(ptrdiff_t)3); };
  node.value = std::min(align(q), node.end);
  node.valueBytes = node.type == 1 ? (size_t)node.valueLength * 2 : node.valueLength;
  if (node.value + node.valueBytes > node.end) node.valueBytes = (size_t)(node.end - node.value);
  node.children = std::min(align(node.value + node.valueBytes), node.end);
  return true;
}

bool SameKey(const std::u16string& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (win32::ToUpper(a[i]) != win32::ToUpper(b[i])) return false;
  return true;
}

HMODULE ModuleOfFile(LPCWSTR fileName) {
  if (!fileName || !*fileName) return nullptr;
  WCHAR exe[4096];
  DWORD n = GetModuleFileNameW(nullptr, exe, 4096);
  std::u16string_view name(fileName);
  auto normal = [](std::u16string_view path) {
    std::u16string r(path);
    for (auto& c : r)
      if (c == u'\\') c = u'/';
    return r;
  };
  // A result that fills the whole buffer may be cut short, so it is not compared.
  if (n && n < 4096) {
    std::u16string exePath = normal(std::u16string_view(exe, n));
    std::u16string given = normal(name);
    size_t slash = exePath.rfind(u'/');
    // A full path must equal the program's exactly once the separators agree; a bare file name is
    // compared without regard to case.
    if (given == exePath || (given.find(u'/') == std::u16string::npos && slash != std::u16string::npos &&
                             SameKey(exePath.substr(slash + 1), given)))
      return GetModuleHandleW(nullptr);
  }
  return GetModuleHandleW(fileName);
}

HRSRC VersionResourceOf(LPCWSTR fileName) {
  HMODULE module = ModuleOfFile(fileName);
  if (!module) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return FindResourceW(module, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION);
}

}  // namespace

std::vector<BYTE> win32::BuildVersionResource(const VS_FIXEDFILEINFO& fixed,
                                              const std::vector<VersionStringTable>& tables) {
  VS_FIXEDFILEINFO info = fixed;
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  std::vector<BYTE> out;
  AppendNode(out, u"VS_VERSION_INFO", &info, sizeof info, (WORD)sizeof info, 0, [&] {
    if (!tables.empty()) {
      AppendNode(out, u"StringFileInfo", nullptr, 0, 0, 1, [&] {
        for (const auto& table : tables) {
          char key[9];
          // Eight hex digits and the terminator: language 0x0409 with code page 1200 gives
          // "040904B0".
          std::snprintf(key, sizeof key, "%04X%04X", (unsigned)table.language, (unsigned)table.codePage);
          AppendNode(out, std::u16string(key, key + 8), nullptr, 0, 0, 1, [&] {
            for (const auto& [name, text] : table.values) {
              // The terminator becomes part of the value and is counted in its length.
              std::u16string value = text + u'\0';
              AppendNode(out, name, value.data(), value.size() * 2, (WORD)value.size(), 1, [] {});
            }
          });
        }
      });
    }
    // Each pair is four bytes, low byte first: 0x0409 with code page 1200 gives 09 04 B0 04.
    std::vector<BYTE> pairs;
    for (const auto& table : tables) {
      pairs.push_back((BYTE)(table.language & 0xFF));
      pairs.push_back((BYTE)(table.language >> 8));
      pairs.push_back((BYTE)(table.codePage & 0xFF));
      pairs.push_back((BYTE)(table.codePage >> 8));
    }
    AppendNode(out, u"VarFileInfo", nullptr, 0, 0, 1, [&] {
      AppendNode(out, u"Translation", pairs.data(), pairs.size(), (WORD)pairs.size(), 0, [] {});
    });
  });
  return out;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  HRSRC r = VersionResourceOf(fileName);
  return r ? r->size : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HRSRC r = VersionResourceOf(fileName);
  if (!r) return FALSE;
  // Copies no more than the resource holds; the rest of a larger buffer is left untouched.
  std::memcpy(data, r->data, std::min<size_t>(length, r->size));
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto p = (const BYTE*)block;
  VersionNode node;
  // The block's own first word is the only bound available, so data must hold the complete block.
  if (!ReadNode(p, p + (p[0] | p[1] << 8), node)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  std::u16string_view path(subBlock);
  size_t pos = 0;
  // Descends one level for each key in the path. A path of separators alone leaves node at the
  // root, whose value is the fixed info.
  while (pos < path.size()) {
    if (path[pos] == u'\\') {
      ++pos;
      continue;
    }
    size_t next = path.find(u'\\', pos);
    std::u16string_view key = path.substr(pos, next == std::u16string_view::npos ? path.npos : next - pos);
    pos = next == std::u16string_view::npos ? path.size() : next;
    bool found = false;
    VersionNode child;
    for (const BYTE* c = node.children; c < node.end;) {
      if (!ReadNode(c, node.end, child)) break;
      if (SameKey(child.key, key)) {
        found = true;
        break;
      }
      // Steps to the next sibling, over the padding that the child's length leaves out: a length
      // of 30 advances 32 bytes.
      c = child.start + ((child.length + 3) & ~3);
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    node = child;
  }
  *buffer = (LPVOID)node.value;
  // The value pointer leads into the caller's block, so it is valid only as long as that block.
  if (length) *length = node.type == 1 ? node.valueLength : (UINT)node.valueBytes;
  return TRUE;
}
