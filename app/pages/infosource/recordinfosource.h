// What the info sources of single job records share: how they hand back a value, the image and
// pre-order fields, and the fallback through detail fields, folders and the job.
#pragma once

#include "pages/infosource/infosource.h"
#include "pages/infosource/infosourcedocument.h"

class CRecordInfoSource : public CInfoSource {
 public:
  CRecordInfoSource(const CRecordInfoSource&) = delete;
  CRecordInfoSource& operator=(const CRecordInfoSource&) = delete;

 protected:
  explicit CRecordInfoSource(CInfoSourceDocument* document) : m_document(document) {}

  // Replaces value with a text; always true.
  static bool StoreText(VARIANT* value, const CString& text);
  // A special field counts only when its text is not empty.
  static bool StoreIfNotEmpty(VARIANT* value, const CString& text);

  // imageno, imageno0, imagetag, imagefilename, imagepathfilename and pose of an image.
  bool LookupImageField(const CObjectID& image, LPCWSTR name, VARIANT* value);
  // order, retouch and the pre-order fields of a folder, subject or family.
  bool LookupPreOrderField(const CTypedObjectID& object, LPCWSTR name, VARIANT* value);

  // The pair's answer as it stands.
  bool AskPair(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value, int mode);
  // One level of the fallback: taken only when it answers with a value.
  bool AskLevel(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value, int mode);
  // The folder and its parents in turn. A chain that comes back to a folder already asked ends
  // there: damaged data must not hang a lookup.
  bool AskFolderWalk(const CObjectID& folder, LPCWSTR name, int flags, VARIANT* value, int mode);
  bool AskDocument(LPCWSTR name, int flags, VARIANT* value, int mode);

  CInfoSourceDocument* m_document;
  bool m_loaded = false;
};

// "I5C-3R1G0B-2S10": the image's correction steps as labels show them.
CString FormatCorrectionsText(const CColorCorrect& corrections);
// The image number padded to the digit count of the job's image count ("%.*d").
CString FormatPaddedImageNumber(int index, int imageCount);
