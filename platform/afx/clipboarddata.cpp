/*
 * Offers the open, empty, set, get and close sequence on top of OLE data objects. An OpenState
 * exists only while the clipboard is open, and setting, reading, emptying or closing without one
 * fails with ERROR_CLIPBOARD_NOT_OPEN. Blocks that are set wait in pending until CloseClipboard
 * copies their bytes into a data source and publishes it. Reads look in pending first and then in
 * the data object attached to the clipboard.
 */
#include "afx/clipboarddata.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "afx/oledata.h"
#include "com/hglobal.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

namespace {

struct OpenState {
  HWND owner = nullptr;
  // Decides whether closing publishes. SetClipboardData sets it as well, so a session that only
  // reads leaves the clipboard's contents alone.
  bool emptied = false;
  std::map<UINT, HGLOBAL> pending;
  // Copies given out by GetClipboardData, kept here so that closing can free them.
  std::vector<HGLOBAL> handedOut;
  std::optional<COleDataObject> current;
};

// The clipboard belongs to the user-interface thread, as the windows that open it.
std::optional<OpenState>& State() {
  static std::optional<OpenState> state;
  return state;
}

bool IsOpen() {
  if (State()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

std::vector<BYTE> BytesOf(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  std::vector<BYTE> bytes(size);
  if (const void* data = GlobalLock(block)) {
    if (size) std::memcpy(bytes.data(), data, size);
    GlobalUnlock(block);
  }
  return bytes;
}

void FreeAll(std::map<UINT, HGLOBAL>& blocks) {
  for (auto& [format, block] : blocks) GlobalFree(block);
  blocks.clear();
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  // Refuses any second open, even by the same owner, until CloseClipboard runs.
  if (State()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  State().emplace();
  State()->owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!IsOpen()) return FALSE;
  OpenState& state = *State();
  if (state.emptied) {
    auto* source = new COleDataSource;
    for (const auto& [format, block] : state.pending) {
      // The source is given the bytes, not the block, as the blocks are freed a few lines below.
      const std::vector<BYTE> bytes = BytesOf(block);
      source->CacheData((CLIPFORMAT)format, bytes.data(), bytes.size());
    }
    source->SetClipboard();
  }
  FreeAll(state.pending);
  for (HGLOBAL block : state.handedOut) GlobalFree(block);
  State().reset();
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!IsOpen()) return FALSE;
  State()->emptied = true;
  FreeAll(State()->pending);
  // An object that exists but is attached to nothing. Left unset, it would make the next
  // GetClipboardData attach to the clipboard and return the old data that was just dropped.
  State()->current.emplace();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  if (!IsOpen()) return nullptr;
  // The upper limit matters because the format is later cast to CLIPFORMAT, which holds 16 bits.
  if (!memory || (GlobalFlags(memory) & GMEM_INVALID_HANDLE) || format == 0 || format > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  OpenState& state = *State();
  if (!state.emptied) {
    // Data set without emptying joins the text the clipboard holds.
    state.emptied = true;
    COleDataObject existing;
    existing.AttachClipboard();
    std::vector<BYTE> bytes;
    // Skipped when the new block is itself Unicode text, since it would replace the copy at once.
    if (format != CF_UNICODETEXT && existing.GetData(CF_UNICODETEXT, bytes)) {
      if (HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes.size())) {
        if (void* data = GlobalLock(copy)) {
          std::memcpy(data, bytes.data(), bytes.size());
          GlobalUnlock(copy);
        }
        state.pending[CF_UNICODETEXT] = copy;
      }
    }
  }
  // Setting a format twice frees the first block, unless the same handle is passed again; freeing
  // that would leave pending with a dead block.
  if (auto it = state.pending.find(format); it != state.pending.end() && it->second != memory) {
    GlobalFree(it->second);
  }
  state.pending[format] = memory;
  return memory;
}

HANDLE GetClipboardData(UINT format) {
  if (!IsOpen()) return nullptr;
  OpenState& state = *State();
  std::vector<BYTE> bytes;
  if (auto it = state.pending.find(format); it != state.pending.end()) {
    bytes = BytesOf(it->second);
  } else {
    // Attached on the first read that needs it and reused until the clipboard is closed or
    // emptied.
    if (!state.current) {
      state.current.emplace();
      state.current->AttachClipboard();
    }
    if (!state.current->GetData((CLIPFORMAT)format, bytes)) return nullptr;
  }
  // Each call makes a new block, so a caller's changes to it never reach pending. Reading one
  // format twice gives two blocks, both freed on close.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!copy) return nullptr;
  if (void* data = GlobalLock(copy)) {
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(copy);
  }
  state.handedOut.push_back(copy);
  return copy;
}

// Null has two meanings: the clipboard is closed, or it was opened without a window.
HWND GetOpenClipboardWindow() { return State() ? State()->owner : nullptr; }
