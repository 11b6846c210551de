/*
 * Gives the database back ends their shared parts: cell reading built on the virtual IsValid, Next
 * and GetValue, identifier quoting, and a bindings map that a statement reads when it executes.
 */
#include "core/sql/server.h"

#include "core/myexception.h"
#include "win32/codepage.h"

namespace sql {

void Result::GetScalar(Value& out, bool unique) {
  out = Value();
  if (!IsValid() || ColumnCount() < 1 || !Next()) return;
  Value first;
  GetValue(0, &first);
  // The value already sits in `first`, since this Next moves off the row; `out` stays null when a
  // second row turns up.
  if (unique && Next()) return;
  out = first;
}

CString Result::GetText(int column) {
  Value value;
  return GetValue(column, &value) ? value.ToString() : CString();
}

int32_t Result::GetInt(int column) {
  Value value;
  return GetValue(column, &value) ? value.ToInt() : 0;
}

bool Server::IsEmbedded(bool) const { return false; }

std::string Server::QuoteIdentifier(const CString& name) const {
  const std::u16string& wide = name.GetStdString();
  if (wide.find(u'\0') != std::u16string::npos) THROW_MY_EXCEPTION(E_INVALIDARG);
  std::string quoted = "`";
  for (char c : win32::Utf16ToUtf8(wide)) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  quoted += '`';
  return quoted;
}

void BindingStmt::Bind(int index, const ValueRef& ref, bool present) {
  if (index < 0) THROW_MY_EXCEPTION(E_INVALIDARG);
  Binding& b = m_bindings[index];
  if (present) {
    b.kind = Binding::ByReference;
    b.ref = ref;
    b.value = Value();
  } else {
    // An absent parameter keeps an entry, holding null, so whatever was bound to this index before
    // is replaced.
    b = Binding();
  }
}

void BindingStmt::Bind(int index, const Value& value, bool present) {
  if (index < 0) THROW_MY_EXCEPTION(E_INVALIDARG);
  Binding& b = m_bindings[index];
  b = Binding();
  if (present) b.value = value;
}

}  // namespace sql
