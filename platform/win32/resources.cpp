#include "win32/resources.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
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

struct HRSRC__ {
  bool intType;
  WORD typeId;
  std::u16string typeName;
  bool intName;
  WORD nameId;
  std::u16string nameText;
  LANGID language;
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

struct ModuleResources {
  std::vector<std::unique_ptr<HRSRC__>> entries;
  // language -> id -> text
  std::map<LANGID, std::map<UINT, std::u16string>> strings;
};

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
  static ResourceRegistry registry;
  return registry;
}

}  // namespace win32::detail

namespace {

using win32::detail::ModuleResources;
using win32::detail::ResourceName;

ResourceName NameOf(LPCWSTR name) {
  ResourceName r;
  if (IS_INTRESOURCE(name)) {
    r.id = LOWORD(name);
    return r;
  }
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

bool TypeMatches(const HRSRC__& e, const ResourceName& type) {
  return e.intType == type.isInt && (type.isInt ? e.typeId == type.id : e.typeName == type.text);
}

bool NameMatches(const HRSRC__& e, const ResourceName& name) {
  return e.intName == name.isInt && (name.isInt ? e.nameId == name.id : e.nameText == name.text);
}

const void* MainProgramBase() {
  static const void* base = [] {
    Dl_info info{};
    const void* phdr = (const void*)getauxval(AT_PHDR);
    return phdr && dladdr(phdr, &info) ? info.dli_fbase : nullptr;
  }();
  return base;
}

const void* LinkMapBase(const struct link_map* map) {
  Dl_info info{};
  if (map->l_ld && dladdr((const void*)map->l_ld, &info)) return info.dli_fbase;
  return nullptr;
}

// Module handles come as load addresses, addresses inside a module or dlopen() handles.
const void* ModuleKey(HMODULE module) {
  if (!module) return MainProgramBase();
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
    if (module == self) {
      found = true;
      base = MainProgramBase();
    }
    dlclose(self);
    if (found && base) return base;
  }
  Dl_info info{};
  if (dladdr(module, &info) && info.dli_fbase) return info.dli_fbase;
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
  if (it == table.strings.end()) return;
  std::map<UINT, std::vector<const std::u16string*>> blocks;
  for (const auto& [id, text] : it->second) {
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
      size_t n = s ? std::min<size_t>(s->size(), 0xFFFF) : 0;
      e->owned.push_back((char16_t)n);
      if (n) e->owned.append(*s, 0, n);
    }
    e->data = e->owned.data();
    e->size = (DWORD)(e->owned.size() * sizeof(char16_t));
    entries.push_back(std::move(e));
  }
}

int LanguageRank(LANGID candidate, const LANGID* preferred, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (candidate == preferred[i]) return (int)i;
  return (int)count;
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, bool anyLanguage, WORD language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ResourceName t = NameOf(type), n = NameOf(name);
  auto& registry = win32::detail::TheResourceRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.modules.find(ModuleKey(module));
  if (it == registry.modules.end() || it->second.entries.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false, nameSeen = false;
  HRSRC best = nullptr;
  int bestRank = 0;
  const LANGID preferred[] = {0, LANGIDFROMLCID(GetThreadLocale()), GetUserDefaultLangID(), 0x0409};
  for (const auto& e : it->second.entries) {
    if (!TypeMatches(*e, t)) continue;
    typeSeen = true;
    if (!NameMatches(*e, n)) continue;
    nameSeen = true;
    if (!anyLanguage) {
      if (e->language == language) return e.get();
      continue;
    }
    int rank = LanguageRank(e->language, preferred, 4);
    if (!best || rank < bestRank) {
      best = e.get();
      bestRank = rank;
    }
  }
  if (best) return best;
  SetLastError(!typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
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
  win32::detail::Registration reg{key, language, {}, {}};
  if (stringCount) {
    auto& texts = table.strings[language];
    for (size_t i = 0; i < stringCount; ++i) {
      texts[strings[i].id] = strings[i].text ? strings[i].text : u"";
      reg.stringIds.push_back(strings[i].id);
    }
    RebuildBlocks(table, language);
  }
  for (size_t i = 0; i < binaryCount; ++i) {
    const BinaryResourceEntry& b = binaries[i];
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
  if (it == registry.registrations.end()) return;
  const auto& reg = it->second;
  auto mod = registry.modules.find(reg.key);
  if (mod != registry.modules.end()) {
    ModuleResources& table = mod->second;
    auto& entries = table.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::unique_ptr<HRSRC__>& e) {
                                   return std::find(reg.binaries.begin(), reg.binaries.end(), e.get()) !=
                                          reg.binaries.end();
                                 }),
                  entries.end());
    if (!reg.stringIds.empty()) {
      auto& texts = table.strings[reg.language];
      for (UINT id : reg.stringIds) texts.erase(id);
      if (texts.empty()) table.strings.erase(reg.language);
      RebuildBlocks(table, reg.language);
    }
    if (table.entries.empty() && table.strings.empty()) registry.modules.erase(mod);
  }
  registry.registrations.erase(it);
}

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

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return Find(module, type, name, true, 0); }

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  if (language == 0) return Find(module, type, name, true, 0);
  return Find(module, type, name, false, language);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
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
  std::vector<LANGID> languages;
  {
    auto& registry = win32::detail::TheResourceRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.modules.find(ModuleKey(module));
    if (it != registry.modules.end()) {
      for (const auto& e : it->second.entries)
        if (TypeMatches(*e, t) && NameMatches(*e, n) &&
            std::find(languages.begin(), languages.end(), e->language) == languages.end())
          languages.push_back(e->language);
    }
  }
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
  for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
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
  if (size == 0) {
    *(const char16_t**)buffer = text;
    return text ? length : 0;
  }
  if (!text) {
    buffer[0] = 0;
    return 0;
  }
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
  HMODULE candidates[3] = {g_resourceModule.load(), nullptr, nullptr};
  if (!candidates[0]) candidates[0] = ResourceModuleFromAddress(caller ? caller : (const void*)&Anchor);
  candidates[1] = ResourceModuleFromAddress((const void*)&Anchor);
  for (HMODULE module : candidates) {
    const char16_t* text = FindString(module, id, length);
    if (text) return text;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
