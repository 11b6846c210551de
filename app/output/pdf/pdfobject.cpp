/*
 * Writes PDF values as text, choosing the form by kind and recursing into arrays and dictionaries.
 * Dictionary collects entries in order and can be converted to an Object to be nested in another
 * value.
 */
#include "output/pdf/pdfobject.h"

namespace pdf {

Object::Object(const Dictionary& dictionary) : m_kind(kDictionary), m_entries(dictionary.GetEntries()) {}

// Indent 0 keeps everything on one line, nested values included. Otherwise keys get that many tabs
// and the closing mark one fewer: at indent 1, a nested dictionary's keys get two tabs and its end
// gets one.
void Object::WriteEntries(std::ostream& out, const Entries& entries, int indent) {
  out << "<<";
  for (const auto& [key, value] : entries) {
    if (indent == 0)
      out << ' ';
    else
      out << "\r\n" << std::string(size_t(indent), '\t');
    out << '/' << key << ' ';
    value.Write(out, indent == 0 ? 0 : indent + 1);
  }
  if (indent == 0)
    out << ' ';
  else
    out << "\r\n" << std::string(size_t(indent - 1), '\t');
  out << ">>";
}

void Object::Write(std::ostream& out, int indent) const {
  switch (m_kind) {
    case kBoolean:
      out << (m_boolean ? "true" : "false");
      break;
    case kInteger:
      out << m_integer;
      break;
    case kReal:
      out << m_real;
      break;
    case kString:
      out << '(';
      // Unbalanced parentheses would end the string early, so they are escaped like backslashes.
      for (char c : m_text) {
        if (c == '\\' || c == '(' || c == ')') out << '\\';
        out << c;
      }
      out << ')';
      break;
    case kHexString: {
      static const char kDigits[] = "0123456789abcdef";
      out << '<';
      for (uint8_t b : m_bytes) out << kDigits[b >> 4] << kDigits[b & 15];
      out << '>';
      break;
    }
    case kArray:
      out << '[';
      for (const Object& element : m_elements) {
        out << ' ';
        // Indent 0 keeps dictionaries inside arrays on one line.
        element.Write(out, 0);
      }
      out << " ]";
      break;
    case kDictionary:
      WriteEntries(out, m_entries, indent);
      break;
    case kName:
      out << '/' << m_name;
      break;
    case kReference:
      out << m_reference << " 0 R";
      break;
    default:
      break;
  }
}

Dictionary::Dictionary(const std::string& type) {
  if (!type.empty()) (*this)["Type"] = Name(type);
}

Object& Dictionary::operator[](const std::string& key) {
  // The index stores positions, not pointers, because the entry vector moves its contents as it
  // grows. For the same reason a returned reference holds only until the next new key is added.
  auto [it, added] = m_index.try_emplace(key, m_entries.size());
  if (added) m_entries.emplace_back(key, Object());
  return m_entries[it->second].second;
}

}  // namespace pdf
