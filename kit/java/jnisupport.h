// Helpers shared by the kit's JNI libraries: Java text in and out, and the table that maps native
// handles to the 32-bit ints a Java caller holds.
#pragma once

#include <jni.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::jni {

// A Java int cannot hold a 64-bit pointer, so every handle that crosses gets a number of its own.
// Numbers are never issued twice; a number the table does not know goes back to the kit as a
// handle that no record owns, so the kit answers as for a stale handle.
class HandleTable {
 public:
  jint ToJava(const void* handle) {
    if (!handle) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_ints.find(handle);
    if (it != m_ints.end()) return it->second;
    if (m_last == INT32_MAX) throw std::overflow_error("handle numbers exhausted");
    const jint value = ++m_last;
    m_ints.emplace(handle, value);
    m_handles.emplace(value, handle);
    return value;
  }
  void* FromJava(jint value) {
    if (value == 0) return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_handles.find(value);
    return const_cast<void*>(it == m_handles.end() ? Unknown() : it->second);
  }
  // For handles whose memory the kit may hand out again (selectors).
  void Forget(jint value) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_handles.find(value);
    if (it == m_handles.end()) return;
    m_ints.erase(it->second);
    m_handles.erase(it);
  }

 private:
  static const void* Unknown() {
    static const char stale = 0;
    return &stale;
  }

  std::mutex m_lock;
  std::unordered_map<const void*, jint> m_ints;
  std::unordered_map<jint, const void*> m_handles;
  jint m_last = 0;
};

// A Java string's UTF-16 characters up to the first zero, released when the holder ends. A null
// string reads as empty text.
class Text16 {
 public:
  Text16(JNIEnv* env, jstring s) {
    if (!s) return;
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) throw std::bad_alloc();
    const jsize length = env->GetStringLength(s);
    m_text.assign(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(length));
    env->ReleaseStringChars(s, chars);
    const std::size_t zero = m_text.find(u'\0');
    if (zero != std::u16string::npos) m_text.resize(zero);
  }
  const char16_t* c_str() const { return m_text.c_str(); }
  const std::u16string& str() const { return m_text; }

 private:
  std::u16string m_text;
};

// A Java string's modified UTF-8 bytes, as the interface gives them.
class Text8 {
 public:
  Text8(JNIEnv* env, jstring s) {
    if (!s) return;
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) throw std::bad_alloc();
    m_text = chars;
    env->ReleaseStringUTFChars(s, chars);
  }
  const char* c_str() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }

 private:
  std::string m_text;
};

inline jstring NewString16(JNIEnv* env, const char16_t* text) {
  std::size_t length = 0;
  while (text[length]) ++length;
  return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(length));
}

inline jintArray NewIntArray(JNIEnv* env, const std::vector<jint>& values) {
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (!array) return nullptr;
  if (!values.empty()) {
    jint* elements = env->GetIntArrayElements(array, nullptr);
    if (!elements) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) elements[i] = values[i];
    env->ReleaseIntArrayElements(array, elements, 0);
  }
  return array;
}

}  // namespace qel::jni
