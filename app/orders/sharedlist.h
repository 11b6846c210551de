// A list whose elements are shared between copies until one copy changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class CSharedList {
 public:
  using Vector = std::vector<T>;

  CSharedList() = default;

  int32_t Count() const { return m_data ? int32_t(m_data->size()) : 0; }
  bool IsEmpty() const { return !m_data || m_data->empty(); }
  const T& operator[](size_t index) const { return (*m_data)[index]; }
  const Vector& Items() const { return m_data ? *m_data : Empty(); }
  typename Vector::const_iterator begin() const { return Items().begin(); }
  typename Vector::const_iterator end() const { return Items().end(); }

  // The list for changing: copied first when another list shares it.
  Vector& Edit() {
    if (!m_data)
      m_data = std::make_shared<Vector>();
    else if (m_data.use_count() > 1)
      m_data = std::make_shared<Vector>(*m_data);
    return *m_data;
  }
  void Append(const T& value) { Edit().push_back(value); }
  void Append(T&& value) { Edit().push_back(std::move(value)); }
  void Clear() { m_data.reset(); }
  // The elements become the list's own, without copying; other lists keep what they shared.
  void Assign(Vector&& values) { m_data = std::make_shared<Vector>(std::move(values)); }
  // Empties the list and hands over its elements, copied only when another list shares them.
  Vector Release() {
    Vector out;
    if (m_data && m_data.use_count() == 1)
      out = std::move(*m_data);
    else if (m_data)
      out = *m_data;
    m_data.reset();
    return out;
  }
  bool SharesWith(const CSharedList& other) const { return m_data && m_data == other.m_data; }

  friend bool operator==(const CSharedList& a, const CSharedList& b) {
    return a.m_data == b.m_data || a.Items() == b.Items();
  }

 private:
  static const Vector& Empty() {
    static const Vector empty;
    return empty;
  }
  std::shared_ptr<Vector> m_data;
};
