/*
 * Implements the Windows registry functions on top of the hive store. A call first turns its HKEY
 * into a Target, a private copy of hive, path and access, then splits the subkey path and does its
 * work in a callback that ReadKey, WriteKey or WriteHive runs on the hive's tree. A callback that
 * alters the tree sets changed, which makes the store write the file. Handles live in g_handles
 * under their own mutex, which is released before a hive is entered, so the two locks are not held
 * together.
 */
#include "registry/registry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "registry/hivefile.h"

using namespace velmora::registry;

namespace {

// An open key is its hive and its path of names; it is looked up again on every
// call, so a key deleted behind the handle answers ERROR_KEY_DELETED.
struct KeyHandle {
  HiveId hive;
  std::vector<std::u16string> path;
  // The rights asked for at opening; they are recorded without a check, and later calls test them.
  REGSAM access;
};

std::mutex g_handleMutex;
// Owns the open handles. A caller's HKEY is looked up here by its pointer value before it is
// dereferenced, so a closed or made-up one gives ERROR_INVALID_HANDLE.
std::set<KeyHandle*> g_handles;

// A copy rather than a pointer to the handle, so a call can finish its work even if another thread
// closes the handle meanwhile.
struct Target {
  HiveId hive;
  std::vector<std::u16string> path;
  REGSAM access;
};

// Sets hive only when it returns true.
bool Predefined(HKEY key, HiveId& hive) {
  if (key == HKEY_CLASSES_ROOT) {
    hive = HiveId::ClassesRoot;
  } else if (key == HKEY_CURRENT_USER) {
    hive = HiveId::CurrentUser;
  } else if (key == HKEY_LOCAL_MACHINE) {
    hive = HiveId::LocalMachine;
  } else {
    return false;
  }
  return true;
}

LONG Resolve(HKEY key, Target& t) {
  HiveId hive;
  if (Predefined(key, hive)) {
    // The empty path stands for the hive's root, where Walk always succeeds, so a predefined key
    // cannot answer ERROR_KEY_DELETED.
    t = Target{hive, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto* h = reinterpret_cast<KeyHandle*>(key);
  if (!key || !g_handles.count(h)) return ERROR_INVALID_HANDLE;
  t = Target{h->hive, h->path, h->access};
  return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names; empty parts (doubled or trailing separators) are skipped.
LONG SplitPath(LPCWSTR sub, std::vector<std::u16string>& parts) {
  std::u16string_view s(sub ? sub : u"");
  size_t start = 0;
  // Stepping past the end stops the loop. For a\\b (4 characters) the parts found are 0 to 1, the
  // empty 2 to 2, which is skipped, and 3 to 4; start is then 5.
  while (start <= s.size()) {
    size_t end = s.find(u'\\', start);
    if (end == std::u16string_view::npos) end = s.size();
    if (end > start) {
      if (end - start > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
      parts.emplace_back(s.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Follows the names one level at a time; an empty path gives the starting key, and the first
// missing name gives null.
const RegKey* Walk(const RegKey& root, const std::vector<std::u16string>& path) {
  const RegKey* k = &root;
  for (const auto& name : path) {
    k = k->Find(name);
    if (!k) return nullptr;
  }
  return k;
}

RegKey* Walk(RegKey& root, const std::vector<std::u16string>& path) {
  // The cast takes away only the const added for the shared walk, as the tree came in writable.
  return const_cast<RegKey*>(Walk(static_cast<const RegKey&>(root), path));
}

// Missing the handle's own key means it was deleted; missing below it means not found.
LONG ReadKey(const Target& t, const std::vector<std::u16string>& rel,
             const std::function<LONG(const RegKey&)>& f) {
  // The callback runs while ReadHive holds its mutex, which is not recursive: it must not call
  // another registry function that enters a hive, and it must copy what it needs later, since the
  // tree may be reloaded afterwards.
  return ReadHive(t.hive, [&](const RegKey& root) -> LONG {
    const RegKey* k = Walk(root, t.path);
    if (!k) return ERROR_KEY_DELETED;
    k = Walk(*k, rel);
    if (!k) return ERROR_FILE_NOT_FOUND;
    return f(*k);
  });
}

LONG WriteKey(const Target& t, const std::vector<std::u16string>& rel,
              const std::function<LONG(RegKey&, bool&)>& f) {
  // The callback has to report its errors before it alters the tree. After an error nothing is
  // written and the cached tree is not reloaded, so a half-made change would stay visible in
  // memory.
  return WriteHive(t.hive, [&](RegKey& root, bool& changed) -> LONG {
    RegKey* k = Walk(root, t.path);
    if (!k) return ERROR_KEY_DELETED;
    k = Walk(*k, rel);
    if (!k) return ERROR_FILE_NOT_FOUND;
    return f(*k, changed);
  });
}

// The handle belongs to g_handles until RegCloseKey. The key may have been deleted since it was
// looked up; the next call that uses the handle then finds out.
HKEY NewHandle(HiveId hive, std::vector<std::u16string> path, REGSAM access) {
  auto* h = new KeyHandle{hive, std::move(path), access};
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_handles.insert(h);
  return reinterpret_cast<HKEY>(h);
}

// Handles keep the full path from the hive's root, so a handle's path is joined with the relative
// one before it is stored.
std::vector<std::u16string> Join(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  std::vector<std::u16string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Copies data into a caller's buffer the way the query functions do: size only when
// there is no buffer, ERROR_MORE_DATA with the size needed when it is too small.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE out, LPDWORD cb) {
  // No size pointer and no buffer is a valid request: the caller only wants the type, or to know
  // that the value exists.
  if (!cb) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = DWORD(data.size());
  if (!out) {
    *cb = need;
    return ERROR_SUCCESS;
  }
  // For 8 bytes and room for 4, the size becomes 8 and the buffer stays untouched.
  if (*cb < need) {
    *cb = need;
    return ERROR_MORE_DATA;
  }
  if (need) std::memcpy(out, data.data(), need);
  *cb = need;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD cch) {
  if (!out || !cch) return ERROR_INVALID_PARAMETER;
  // The capacity counts the terminator but the length reported does not: "Software" needs room for
  // 9 and reports 8, also when it does not fit.
  if (*cch <= name.size()) {
    *cch = DWORD(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size() * 2);
  out[name.size()] = 0;
  *cch = DWORD(name.size());
  return ERROR_SUCCESS;
}

std::u16string ExpandEnvironment(const std::u16string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t end;
    // A name needs a closing sign and at least one character, so "100%" and "%%" stay as they are.
    if (s[i] == u'%' && (end = s.find(u'%', i + 1)) != std::u16string::npos && end > i + 1) {
      std::string name;
      for (size_t k = i + 1; k < end; ++k) name += s[k] < 0x80 ? char(s[k]) : '?';
      // An unset name is left in the text. Only its first percent sign is copied before the scan
      // goes on, so its closing sign can still open the next name: in "%NONE%HOME%", with NONE
      // unset, HOME is expanded. Inserted text is not scanned again.
      if (const char* v = std::getenv(name.c_str())) {
        for (const char* p = v; *p; ++p) out += char16_t((unsigned char)*p);
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  std::vector<std::u16string> rel;
  if (LONG rc = SplitPath(lpSubKey, rel)) return rc;
  // The callback does nothing, as reaching it proves that the key exists. An empty path also
  // succeeds and gives a further handle to the same key, which needs its own close.
  LONG rc = ReadKey(t, rel, [](const RegKey&) { return LONG(ERROR_SUCCESS); });
  if (rc == ERROR_SUCCESS) *phkResult = NewHandle(t.hive, Join(t.path, rel), samDesired);
  return rc;
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegOpenKeyExW(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired, const void*,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  std::vector<std::u16string> rel;
  if (LONG rc = SplitPath(lpSubKey, rel)) return rc;
  // A deeper key would make a hive that no load accepts.
  if (t.path.size() + rel.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool created = false;
  // The relative path is walked here and not by WriteKey, which would answer ERROR_FILE_NOT_FOUND
  // for the names still to be created.
  LONG rc = WriteKey(t, {}, [&](RegKey& k, bool& changed) -> LONG {
    RegKey* cur = &k;
    for (const auto& name : rel) {
      if (RegKey* next = cur->Find(name)) {
        cur = next;
        continue;
      }
      // The right is needed only when something is missing, and it is tested before the first Add,
      // so a refusal leaves the tree unaltered.
      if (!created && !(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      cur = cur->Add(name);
      created = true;
    }
    // Opening a key that is already there does not rewrite the hive.
    changed = created;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *phkResult = NewHandle(t.hive, Join(t.path, rel), samDesired);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) {
  HiveId hive;
  // Predefined keys are not in g_handles; closing one succeeds and it stays usable.
  if (Predefined(hKey, hive)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto* h = reinterpret_cast<KeyHandle*>(hKey);
  // Erasing by pointer value comes before the delete, so a second close finds nothing and gives
  // ERROR_INVALID_HANDLE.
  if (!hKey || !g_handles.erase(h)) return ERROR_INVALID_HANDLE;
  delete h;
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY hKey) {
  Target t;
  return Resolve(hKey, t);  // every change is already on disk
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return ReadKey(t, {}, [&](const RegKey& k) -> LONG {
    // A null name means the key's unnamed value, stored under the empty name.
    const RegValue* v = k.FindValue(lpValueName ? lpValueName : u"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The type is given even when the buffer turns out too small.
    if (lpType) *lpType = v->type;
    return CopyData(v->data, lpData, lpcbData);
  });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::u16string name(lpValueName ? lpValueName : u"");
  if (name.size() > REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  return WriteKey(t, {}, [&](RegKey& k, bool& changed) -> LONG {
    // An existing value is overwritten in place and keeps its position in the enumeration; a new
    // one goes to the end.
    RegValue* v = &k.SetValue(name);
    v->type = dwType;
    v->data.assign(lpData, lpData + cbData);
    // Set without comparing, so storing the same bytes again also rewrites the hive.
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                        DWORD cbData) {
  HKEY key;
  // Creating and setting are two separate hive updates: if the second fails, a key made by the
  // first remains.
  LONG rc = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, lpValueName, 0, dwType, static_cast<const BYTE*>(lpData), cbData);
  RegCloseKey(key);
  return rc;
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData) {
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  if (!(dwFlags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LONG rc = Resolve(hkey, t)) return rc;
  std::vector<std::u16string> rel;
  if (LONG rc = SplitPath(lpSubKey, rel)) return rc;
  DWORD type = 0;
  std::vector<BYTE> data;
  // The value is copied out so that expansion and type checks run after the hive's mutex is
  // released.
  LONG rc = ReadKey(t, rel, [&](const RegKey& k) -> LONG {
    const RegValue* v = k.FindValue(lpValue ? lpValue : u"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    type = v->type;
    data = v->data;
    return ERROR_SUCCESS;
  });
  // Remembered now because CopyData replaces *pcbData with the size needed; clearing that many
  // bytes on failure would run past the caller's buffer.
  DWORD capacity = pcbData ? *pcbData : 0;
  auto fail = [&](LONG code) {
    if (pvData && (dwFlags & RRF_ZEROONFAILURE) && capacity) std::memset(pvData, 0, capacity);
    return code;
  };
  if (rc != ERROR_SUCCESS) return fail(rc);
  // After expansion the value counts as REG_SZ, so the type check below asks for RRF_RT_REG_SZ.
  if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
    std::u16string s(data.size() / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    s = ExpandEnvironment(s);
    // The text goes back without a terminator; the step after the type check adds it.
    data.assign(reinterpret_cast<const BYTE*>(s.data()),
                reinterpret_cast<const BYTE*>(s.data()) + s.size() * 2);
    type = REG_SZ;
  }
  DWORD allowed = 0;
  switch (type) {
    case REG_NONE:
      allowed = RRF_RT_REG_NONE;
      break;
    case REG_SZ:
      allowed = RRF_RT_REG_SZ;
      break;
    case REG_EXPAND_SZ:
      allowed = RRF_RT_REG_EXPAND_SZ;
      break;
    case REG_BINARY:
      allowed = RRF_RT_REG_BINARY;
      break;
    case REG_DWORD:
      allowed = RRF_RT_REG_DWORD;
      break;
    case REG_MULTI_SZ:
      allowed = RRF_RT_REG_MULTI_SZ;
      break;
    case REG_QWORD:
      allowed = RRF_RT_REG_QWORD;
      break;
    default:
      // Types without a flag of their own are refused, even with RRF_RT_ANY.
      allowed = 0;
      break;
  }
  // RRF_RT_DWORD and RRF_RT_QWORD also admit binary data, but only of matching length: 5 bytes of
  // REG_BINARY fail under RRF_RT_DWORD alone.
  if (!(allowed & dwFlags) ||
      (type == REG_BINARY && (dwFlags & RRF_RT_ANY) == RRF_RT_DWORD && data.size() != 4) ||
      (type == REG_BINARY && (dwFlags & RRF_RT_ANY) == RRF_RT_QWORD && data.size() != 8))
    return fail(ERROR_UNSUPPORTED_TYPE);
  // Text comes back terminated even when it was stored without its zero.
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Padding comes first, so that the last two bytes form one whole character when the terminator
    // is looked for.
    if (data.size() % 2) data.push_back(0);
    if (data.size() < 2 || data[data.size() - 1] || data[data.size() - 2]) data.insert(data.end(), {0, 0});
    // A list ends with two zero characters. An empty value gets 2 bytes from the line above and 2
    // here, 4 in all; the size test also keeps the indexes in range.
    if (type == REG_MULTI_SZ && (data.size() < 4 || data[data.size() - 3] || data[data.size() - 4]))
      data.insert(data.end(), {0, 0});
  }
  if (pdwType) *pdwType = type;
  // The size reported is that of the expanded and terminated text, which can exceed the stored
  // size.
  rc = CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
  return rc == ERROR_SUCCESS ? rc : fail(rc);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return WriteKey(t, {}, [&](RegKey& k, bool& changed) -> LONG {
    if (!k.RemoveValue(lpValueName ? lpValueName : u"")) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName) {
  HKEY key;
  // Opens without creating, so a missing key is reported and not made.
  LONG rc = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_SET_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteValueW(key, lpValueName);
  RegCloseKey(key);
  return rc;
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  std::vector<std::u16string> rel;
  if (LONG rc = SplitPath(lpSubKey, rel)) return rc;
  std::vector<std::u16string> full = Join(t.path, rel);
  // An empty but non-null subkey names the handle's own key, which can be deleted this way.
  if (full.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  std::u16string last = full.back();
  full.pop_back();
  // WriteKey does not fit here, because the parent that loses the key can lie above the handle's
  // own key.
  return WriteHive(t.hive, [&](RegKey& root, bool& changed) -> LONG {
    if (!Walk(root, t.path)) return ERROR_KEY_DELETED;
    RegKey* parent = Walk(root, full);
    RegKey* victim = parent ? parent->Find(last) : nullptr;
    if (!victim) return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys is removed; its values go with it. RegDeleteTreeW takes whole
    // trees.
    if (!victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->RemoveSubkey(last);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  std::vector<std::u16string> rel;
  if (LONG rc = SplitPath(lpSubKey, rel)) return rc;
  if (rel.empty()) {
    // Everything below the key goes, the key itself stays.
    return WriteKey(t, {}, [&](RegKey& k, bool& changed) -> LONG {
      // Worked out before the clearing, so that emptying an empty key writes nothing.
      changed = !k.subkeys.empty() || !k.values.empty();
      k.subkeys.clear();
      k.ClearValues();
      return ERROR_SUCCESS;
    });
  }
  std::u16string last = rel.back();
  rel.pop_back();
  // A missing parent and a missing last name both give ERROR_FILE_NOT_FOUND.
  return WriteKey(t, rel, [&](RegKey& parent, bool& changed) -> LONG {
    if (!parent.RemoveSubkey(last)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  return ReadKey(t, {}, [&](const RegKey& k) -> LONG {
    if (dwIndex >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.subkeys.begin();
    // The index is a position in folded-name order at this moment: once the key at 0 is deleted,
    // the next one is at 0. Map iterators advance step by step, so high indexes cost more.
    std::advance(it, dwIndex);
    // Hives store neither classes nor write times, so an empty class and a zero time are reported.
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return CopyName(it->second->name, lpName, lpcchName);
  });
}

LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  // The size is this function's own copy, so the caller does not learn the length of a name that
  // did not fit.
  return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return ReadKey(t, {}, [&](const RegKey& k) -> LONG {
    if (dwIndex >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = k.values[dwIndex];
    // The name is copied first, and if it does not fit, type and data are left alone. If only the
    // data does not fit, name and type are already filled in.
    LONG rc = CopyName(v.name, lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS) return rc;
    if (lpType) *lpType = v.type;
    return CopyData(v.data, lpData, lpcbData);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         LPFILETIME lpftLastWriteTime) {
  Target t;
  if (LONG rc = Resolve(hKey, t)) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  return ReadKey(t, {}, [&](const RegKey& k) -> LONG {
    // Name lengths are in characters without the terminator and data lengths in bytes, so a
    // longest name of 8 needs a buffer of 9 when enumerating.
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& [folded, sub] : k.subkeys) maxSub = std::max<DWORD>(maxSub, DWORD(sub->name.size()));
    for (const RegValue& v : k.values) {
      maxName = std::max<DWORD>(maxName, DWORD(v.name.size()));
      maxData = std::max<DWORD>(maxData, DWORD(v.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = DWORD(k.subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = DWORD(k.values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

}  // extern "C"
