/*
 * Exercises COM streams and a lock-bytes object that keep their data in a QByteArray. A stream is
 * built either on its own storage or on the caller's array, and then its writes show up in that
 * array. Objects are created with new and start with one reference, so the closing Release ends
 * their life. The MD5 variant is written to like a stream and then asked for its digest.
 */
#include "core/bytesstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

LARGE_INTEGER Move(int64_t n) {
  LARGE_INTEGER m;
  m.QuadPart = n;
  return m;
}

TEST(BytesStream, WriteSeekRead) {
  auto* stream = new CBytes_IStream();
  ULONG n = 0;
  EXPECT_EQ(stream->Write("0123456789", 10, &n), S_OK);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[20];
  // Asking for 20 bytes when 10 remain is a short read: S_OK with the real count, not an error.
  EXPECT_EQ(stream->Read(buffer, 20, &n), S_OK);
  EXPECT_EQ(n, 10u);
  stream->Release();
}

TEST(BytesStream, SeekRules) {
  QByteArray bytes("0123456789");
  auto* stream = new CBytes_IStream(&bytes);
  // The rows share one stream, so each starts where the previous one ended. From 10, moving -3
  // from the end gives 7, and the refused -8 must leave it at 7. Reordering rows changes the
  // expected positions.
  const struct {
    int64_t move;
    DWORD origin;
    HRESULT hr;
    uint64_t position;  // after the call
  } cases[] = {
      {4, STREAM_SEEK_SET, S_OK, 4},
      {2, STREAM_SEEK_CUR, S_OK, 6},
      {0, STREAM_SEEK_END, S_OK, 10},
      {5, STREAM_SEEK_END, STG_E_INVALIDPOINTER, 10},
      {-3, STREAM_SEEK_END, S_OK, 7},
      {-8, STREAM_SEEK_CUR, STG_E_INVALIDPOINTER, 7},  // wraps to a huge position
      {0x100000002LL, STREAM_SEEK_SET, S_OK, 2},       // only the low 32 bits count
      {0, 3, STG_E_INVALIDFUNCTION, 2},
  };
  for (const auto& c : cases) {
    ULARGE_INTEGER reported;
    reported.QuadPart = 999;
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, &reported), c.hr) << c.move;
    ULARGE_INTEGER now;
    // A zero move from the current position reports it without changing it, which also shows where
    // a refused seek left the stream.
    stream->Seek(Move(0), STREAM_SEEK_CUR, &now);
    EXPECT_EQ(now.QuadPart, c.position) << c.move;
    if (c.hr == S_OK) {
      EXPECT_EQ(reported.QuadPart, c.position);
    }
  }
  EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), S_OK);
  stream->Release();
}

TEST(BytesStream, WriteDetachesASharedArray) {
  QByteArray bytes("abc");
  // Both arrays share one buffer until one is changed. The stream must detach before it writes, or
  // the copy would change too.
  const QByteArray copy = bytes;
  auto* stream = new CBytes_IStream(&bytes);
  stream->Write("XY", 2, nullptr);
  stream->Release();
  EXPECT_EQ(bytes, QByteArray("XYc"));
  EXPECT_EQ(copy, QByteArray("abc"));
}

TEST(BytesStream, Md5StreamDigestsEverythingWritten) {
  auto* stream = new CMD5_IStream();
  stream->Write("ab", 2, nullptr);
  stream->Write("c", 1, nullptr);
  // Moving the position after the writes must not alter the digest, which is that of "abc".
  stream->Seek(Move(1), STREAM_SEEK_SET, nullptr);
  std::string hex;
  for (uint8_t b : stream->GetDigest()) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");
  IStream* asStream = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&asStream)), S_OK);
  // QueryInterface handed out a reference of its own, so two releases are needed.
  asStream->Release();
  stream->Release();
}

TEST(BytesLockBytes, ReadWriteStat) {
  QByteArray bytes;
  auto* lock = new CBytes_ILockBytes(&bytes);
  ULARGE_INTEGER at;
  // Writing two bytes at offset 4 of an empty array grows it to 6.
  at.QuadPart = 4;
  ULONG n = 0;
  EXPECT_EQ(lock->WriteAt(at, "xy", 2, &n), S_OK);
  EXPECT_EQ(bytes.size(), 6);
  char buffer[8];
  // Offset 10 lies past the 6 bytes: the read succeeds with a count of 0. From offset 3 it
  // delivers the 3 that remain.
  at.QuadPart = 10;
  EXPECT_EQ(lock->ReadAt(at, buffer, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  at.QuadPart = 3;
  EXPECT_EQ(lock->ReadAt(at, buffer, 8, &n), S_OK);
  EXPECT_EQ(n, 3u);
  STATSTG stat;
  EXPECT_EQ(lock->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.type, DWORD(STGTY_LOCKBYTES));
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  ULARGE_INTEGER size;
  // Only the low 32 bits of the size count, so this shrinks the array to 2.
  size.QuadPart = 0x100000002ULL;
  EXPECT_EQ(lock->SetSize(size), S_OK);
  EXPECT_EQ(bytes.size(), 2);
  lock->Release();
}

TEST(BytesLockBytes, GrowingNeverExposesOldBytes) {
  // Shrinking keeps the buffer and its bytes; growing again must not bring them back.
  for (const bool bySetSize : {false, true}) {
    QByteArray bytes(64, '\xAB');
    bytes.resize(4);
    auto* lock = new CBytes_ILockBytes(&bytes);
    ULARGE_INTEGER at;
    if (bySetSize) {
      at.QuadPart = 40;
      EXPECT_EQ(lock->SetSize(at), S_OK);
    } else {
      // One byte written at 39 ends at size 40, the same size the SetSize branch asks for, so both
      // share the checks below.
      at.QuadPart = 39;
      ULONG n = 0;
      EXPECT_EQ(lock->WriteAt(at, "z", 1, &n), S_OK);
    }
    ASSERT_EQ(bytes.size(), 40);
    // Stops before byte 39, because the WriteAt branch stores "z" there.
    for (int i = 4; i < 39; ++i)
      EXPECT_EQ(bytes[i], '\0') << "byte " << i << (bySetSize ? " SetSize" : " WriteAt");
    lock->Release();
  }
}

}  // namespace
