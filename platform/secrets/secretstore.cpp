/*
 * Seals texts with libsodium's secretbox under one random key kept in a file, and gives them out
 * as printable UTF-16. Protect and Unprotect both get the key through LoadKey, which reads the key
 * file and, for Protect alone, makes one when none is there. Sealed text is the prefix followed by
 * base64 of the nonce, the MAC and the ciphertext in that order. The key is not cached: it is read
 * from disk whenever it is needed, into a Key that wipes itself when it leaves scope.
 */
#include "secrets/secretstore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "win32/codepage.h"

namespace secrets {

namespace {

constexpr std::u16string_view kPrefix = u"vsb1:";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;

struct Key {
  unsigned char bytes[kKeyBytes];
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

std::string DefaultConfigBase() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return "/tmp";
}

// A folder we own and nobody else may enter.
bool EnsurePrivateFolder(const std::string& folder) {
  std::error_code ec;
  // The error is ignored because mkdir below fails anyway when the parent is missing. The last
  // folder is left to mkdir so that it has mode 0700 from the start.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat, not stat: a symbolic link in the folder's place then fails the S_ISDIR test instead of
  // being followed.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool ReadWhole(int fd, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  // One more read must report the end of the file, so a file that grew after its size was checked
  // is refused.
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;
}

// The key is used only from a regular file that we own and that no one else can read or write.
bool ReadKeyFile(const std::string& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The checks use the open descriptor, so they hold for the very file that is read, even if the
  // path is replaced meanwhile.
  const bool safe = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 077) == 0 && st.st_size == (off_t)kKeyBytes;
  const bool ok = safe && ReadWhole(fd, key.bytes, kKeyBytes);
  ::close(fd);
  return ok;
}

// A new key is written to a private temporary file and linked into place, so two processes
// starting at once agree on one key and nobody ever sees a half-written file.
bool CreateKeyFile(const std::string& folder, const std::string& path) {
  std::random_device rd;
  const std::string temp = folder + "/.key." + std::to_string(::getpid()) + "." + std::to_string(rd());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  Key fresh;
  randombytes_buf(fresh.bytes, kKeyBytes);
  bool ok = ::write(fd, fresh.bytes, kKeyBytes) == (ssize_t)kKeyBytes && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // EEXIST means another process linked its key first. That counts as success, because LoadKey
  // then reads back whichever key won.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

bool LoadKey(Key& key, bool mayCreate) {
  if (sodium_init() < 0) return false;
  const std::string folder = KeyFolder();
  const std::string path = folder + "/secret.key";
  if (ReadKeyFile(path, key)) return true;
  if (!mayCreate || !EnsurePrivateFolder(folder)) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return false;  // present but unusable: never replace it
  return CreateKeyFile(folder, path) && ReadKeyFile(path, key);
}

}  // namespace

std::string KeyFolder() {
  if (const char* dir = std::getenv("VELMORA_SECRETS_DIR"); dir && *dir) return dir;
  std::filesystem::path registry;
  if (const char* dir = std::getenv("VELMORA_REGISTRY_DIR"); dir && *dir)
    registry = dir;
  else
    registry = DefaultConfigBase() + "/velmora/registry";
  registry = registry.lexically_normal();
  // A trailing slash leaves an empty last part. "/a/registry/" must first become "/a/registry", so
  // that the result is "/a/secrets" and not "/a/registry/secrets".
  if (!registry.has_filename()) registry = registry.parent_path();
  return (registry.parent_path() / "secrets").string();
}

bool IsProtected(std::u16string_view stored) { return stored.starts_with(kPrefix); }

std::optional<std::u16string> Protect(std::u16string_view plain) {
  Key key;
  if (!LoadKey(key, true)) return std::nullopt;
  std::string message = win32::Utf16ToUtf8(plain);
  // Nonce (24 bytes), MAC (16) and ciphertext share one buffer: a 10-byte message takes 50 bytes,
  // which become 68 base64 characters.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, (const unsigned char*)message.data(),
                        message.size(), nonce, key.bytes);
  sodium_memzero(message.data(), message.size());
  std::string text(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero, which must not end up in the stored text.
  text.resize(std::char_traits<char>::length(text.c_str()));
  return std::u16string(kPrefix) + std::u16string(text.begin(), text.end());
}

std::optional<std::u16string> Unprotect(std::u16string_view stored) {
  if (!IsProtected(stored)) return std::nullopt;
  std::string text;
  for (char16_t c : stored.substr(kPrefix.size())) {
    // Narrowing a larger unit to char could turn it into a valid base64 character, so it is
    // refused first.
    if (c > 0x7F) return std::nullopt;
    text.push_back(char(c));
  }
  if (text.empty()) return std::nullopt;
  std::vector<unsigned char> sealed(text.size());
  size_t length = 0;
  // Base64 decodes to fewer bytes than it has characters, so the buffer is large enough. The
  // length test keeps the subtractions below from wrapping; exactly 40 bytes is a sealed empty
  // text.
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  Key key;
  // No key is made here: a new one could not open text sealed with another.
  if (!LoadKey(key, false)) return std::nullopt;
  const size_t boxLength = length - crypto_secretbox_NONCEBYTES;
  std::string message(boxLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy((unsigned char*)message.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                 boxLength, sealed.data(), key.bytes) != 0)
    return std::nullopt;
  std::u16string plain = win32::Utf8ToUtf16(message);
  sodium_memzero(message.data(), message.size());
  return plain;
}

}  // namespace secrets
