// A job file with subjects, a family and a folder, for the orders topic; raw streams can be put
// into it and read back by reopening.
#pragma once

#include <functional>

#include "../subjectsvoj/subjectsvojfixture.h"
#include "core/archive.h"
#include "orders/order.h"
#include "orders/preorder.h"

namespace ordersvoj {

class OrdersJob : public subjectsvoj::JobFile {
 public:
  // Opens the job and adds subjects Smith/Anna (folder 5B) and Smyth/Bob, a family and a folder.
  bool Setup();
  CTheDocumentVOJ& Voj() { return *backEnd; }
  // Writes a stream under a child storage of the root (created when missing) and commits the
  // file, so that only a reopen reads it.
  void PutStream(const char16_t* storage, const char16_t* stream, const std::function<void(Archive&)>& write);
  // Removes a child of the root and commits the file.
  void RemoveElement(const char16_t* name);
  // Closes without saving and opens the file again in a fresh back end.
  bool Reopen();

  CObjectID folder, anna, bob, family;
};

CPreOrderItems Items(std::initializer_list<const char16_t*> packageCodes, int32_t copies = 1);
COrder PaperOrder(const CString& key, const CTypedObjectID& customer, const CString& setID,
                  std::initializer_list<std::pair<const char16_t*, const char16_t*>> items);

}  // namespace ordersvoj
