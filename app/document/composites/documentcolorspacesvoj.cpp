// The default colour spaces of a job file's images.
#include "afx/afxexception.h"
#include "core/colormanagement.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"

namespace {

CTheDocumentVOJ::ColourSpaceAccess& Access() {
  static CTheDocumentVOJ::ColourSpaceAccess access;
  return access;
}

constexpr int kImageTypes[] = {-2, -1};
constexpr int kDefaultSpace = 1;
constexpr int kColourManagementOff = -1;

// False when the step threw an exception of the class library or the standard library.
template <class Step>
bool Completed(Step&& step) {
  try {
    step();
    return true;
  } catch (CException* e) {
    e->Delete();
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace

void CTheDocumentVOJ::SetColourSpaceAccess(ColourSpaceAccess access) { Access() = std::move(access); }

void CTheDocumentVOJ::ApplyDefaultColorSpaces(bool isNew) {
  if (!isNew && !ColorManagementSettings::Current().enabled) return;
  const ColourSpaceAccess& access = Access();
  if (!access.get || !access.set) return;
  bool reading = false;
  const bool done = Completed([&] {
    for (int type : kImageTypes) {
      reading = !isNew;
      const bool missing = isNew || access.get(*this, type) == 0;
      reading = false;
      if (missing) access.set(*this, type, kDefaultSpace);
    }
  });
  if (done) return;
  // The job opens all the same; colour management stays off for it until the user sets the spaces.
  if (!isNew)
    Completed([&] {
      for (int type : kImageTypes)
        if (access.get(*this, type) == 0) access.set(*this, type, kColourManagementOff);
    });
  AfxMessageBox(ColourSpaceWarningText(reading).GetStdString(), MB_OK | MB_ICONEXCLAMATION);
}
