// The shell's file operation (deleting files and folder trees) and the tick count test seam.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/testsupport.h"
#include "win32/errors.h"
#include "win32/paths.h"
#include "win32/shellapi.h"
#include "win32/testhooks.h"
#include "win32/wintime.h"

namespace {

namespace fs = std::filesystem;

// Runs deletions through the shell's file operation on real temporary files and checks the tick
// count override. DeleteNames wraps a list of names into a silent, unconfirmed delete and hands
// back the operation's code, where 0 means success. The list separates names with a zero and ends
// with an empty name, so callers supply the zeros themselves. The override is global state, which
// the second test sets and then removes.
int DeleteNames(const std::u16string& list) {
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return SHFileOperationW(&operation);
}

std::u16string Name(const fs::path& path) { return win32::FromOsPath(path.string()); }

TEST(ShellFileOperation, DeletesFolderTreesAndFilesOfTheList) {
  velmora::test::TempDir dir;
  fs::create_directories(dir / "tree" / "a" / "b");
  std::ofstream(dir / "tree" / "a" / "b" / "file.txt") << "x";
  std::ofstream(dir / "tree" / "top.txt") << "y";
  std::ofstream(dir / "single.txt") << "z";
  std::ofstream(dir / "kept.txt") << "k";
  // Backslashes as the program writes them; the list ends with an empty name.
  const std::u16string list =
      Name(dir.path()) + u"\\tree" + u'\0' + Name(dir.path()) + u"\\single.txt" + u'\0' + u'\0';
  EXPECT_EQ(0, DeleteNames(list));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "single.txt"));
  EXPECT_TRUE(fs::exists(dir / "kept.txt"));

  EXPECT_EQ(int(ERROR_FILE_NOT_FOUND), DeleteNames(Name(dir / "missing") + u'\0' + u'\0'));
  // A list of nothing but zeros names no file and is refused as a bad parameter, unlike a name
  // that does not exist.
  EXPECT_EQ(int(ERROR_INVALID_PARAMETER), DeleteNames(std::u16string(2, u'\0')));

  SHFILEOPSTRUCTA narrow{};
  narrow.wFunc = FO_DELETE;
  // One zero is added by hand and c_str supplies the second, which together end the list. The
  // string must outlive the call, since pFrom merely points into it.
  const std::string kept = (dir / "kept.txt").string() + std::string(1, '\0');
  narrow.pFrom = kept.c_str();
  EXPECT_EQ(0, SHFileOperationA(&narrow));
  EXPECT_FALSE(fs::exists(dir / "kept.txt"));

  SHFILEOPSTRUCTW copy{};
  copy.wFunc = FO_COPY;
  EXPECT_EQ(int(ERROR_CALL_NOT_IMPLEMENTED), SHFileOperationW(&copy));
}

DWORD FixedTicks() { return 0x1234; }

TEST(TickCountSeam, AnswersTheTestsTicksWhileSet) {
  win32::SetTickCountForTesting(&FixedTicks);
  EXPECT_EQ(GetTickCount(), 0x1234u);
  // Null removes the override, so later callers get real ticks again.
  win32::SetTickCountForTesting(nullptr);
  EXPECT_EQ(win32::TickCountOverride(), nullptr);
  EXPECT_LT(DWORD(GetTickCount64()) - GetTickCount(), 1000u);
}

}  // namespace
