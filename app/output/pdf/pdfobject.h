// The values of a PDF file and their exact serialisation.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pdf {

// The number of an indirect object; generations are always 0. Number 0 never names an object of
// the document, so a default reference means "none".
struct ObjectRef {
  uint32_t number = 0;

  constexpr ObjectRef() = default;
  constexpr explicit ObjectRef(uint32_t n) : number(n) {}
  constexpr explicit operator bool() const { return number != 0; }
  friend constexpr auto operator<=>(ObjectRef, ObjectRef) = default;
};

// A PDF name, without its leading slash; kept apart from text so that the two cannot be mixed up.
struct Name {
  std::string value;
  explicit Name(std::string text) : value(std::move(text)) {}
};

class Dictionary;

class Object {
 public:
  enum Kind : int32_t {
    kNone = 0,
    kBoolean = 1,
    kInteger = 2,
    kReal = 3,
    kString = 4,
    kHexString = 5,
    kArray = 6,
    kDictionary = 7,
    kName = 8,
    kReference = 9,
  };
  using Entries = std::vector<std::pair<std::string, Object>>;

  Object() = default;
  Object(bool value) : m_kind(kBoolean), m_boolean(value) {}
  Object(int32_t value) : m_kind(kInteger), m_integer(value) {}
  Object(double value) : m_kind(kReal), m_real(value) {}
  Object(std::string text) : m_kind(kString), m_text(std::move(text)) {}
  // Without it a literal would silently become a boolean.
  Object(const char* text) : m_kind(kString), m_text(text) {}
  Object(std::vector<uint8_t> bytes) : m_kind(kHexString), m_bytes(std::move(bytes)) {}
  Object(std::vector<Object> elements) : m_kind(kArray), m_elements(std::move(elements)) {}
  Object(const Dictionary& dictionary);
  Object(Name name) : m_kind(kName), m_name(std::move(name.value)) {}
  Object(ObjectRef ref) : m_kind(kReference), m_reference(ref.number) {}

  Kind GetKind() const { return Kind(m_kind); }
  bool GetBoolean() const { return m_boolean; }
  int32_t GetInteger() const { return m_integer; }
  double GetReal() const { return m_real; }
  const std::string& GetText() const { return m_text; }
  const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
  const std::vector<Object>& GetElements() const { return m_elements; }
  const Entries& GetEntries() const { return m_entries; }
  const std::string& GetName() const { return m_name; }
  ObjectRef GetReference() const { return ObjectRef(m_reference); }

  // Reals follow the stream's floating-point format; the file writer fixes it for the whole file.
  void Write(std::ostream& out, int indent) const;

 private:
  friend class Dictionary;
  static void WriteEntries(std::ostream& out, const Entries& entries, int indent);

  int32_t m_kind = kNone;
  bool m_boolean = false;
  int32_t m_integer = 0;
  double m_real = 0.0;
  std::string m_text;
  std::vector<uint8_t> m_bytes;
  std::vector<Object> m_elements;
  Entries m_entries;
  std::string m_name;
  uint32_t m_reference = 0;
};

// A dictionary under construction: entries keep the order in which their keys first appeared.
class Dictionary {
 public:
  Dictionary() = default;
  // A non-empty type makes /Type its first entry.
  explicit Dictionary(const std::string& type);

  // Appends a key that is new (as a value of kind none); a known key keeps its place.
  Object& operator[](const std::string& key);
  const Object::Entries& GetEntries() const { return m_entries; }
  bool Has(const std::string& key) const { return m_index.count(key) != 0; }

  void Write(std::ostream& out, int indent) const { Object::WriteEntries(out, m_entries, indent); }

 private:
  Object::Entries m_entries;
  std::unordered_map<std::string, size_t> m_index;
};

}  // namespace pdf
