// ByteStream growth and the CompactInt encoding.
#include "persist/byte_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/exceptions.h"

namespace {

// These tests pin down how a ByteStream grows and how signed integers are packed into one, two,
// three or five bytes. Written streams are read back through the same object: end is set to the
// write cursor and the cursor returns to buffer, so reads stop where the writes did.
std::vector<uint8_t> Bytes(const ByteStream& s) { return {s.buffer, s.cursor}; }

struct CompactCase {
  int32_t value;
  std::vector<uint8_t> bytes;
};

TEST(CompactInt, EveryFormAtItsEdges) {
  // Values 0 to 252 are their own single byte, since 253 to 255 are prefixes: 253 precedes a
  // one-byte magnitude to negate, 254 a little-endian 16-bit value and 255 a 32-bit one. So -255
  // gives 253, 255, but -256 needs 254, 0x00, 0xFF.
  const CompactCase cases[] = {
      {0, {0}},
      {1, {1}},
      {252, {252}},
      {253, {254, 0xFD, 0x00}},
      {254, {254, 0xFE, 0x00}},
      {255, {254, 0xFF, 0x00}},
      {-1, {253, 1}},
      {-255, {253, 255}},
      {-256, {254, 0x00, 0xFF}},
      {32767, {254, 0xFF, 0x7F}},
      {-32768, {254, 0x00, 0x80}},
      {32768, {255, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {255, 0xFF, 0x7F, 0xFF, 0xFF}},
      {INT_MAX, {255, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT_MIN, {255, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const CompactCase& c : cases) {
    ByteStream s{};
    StreamInit(&s, 8);
    StreamPutCompact(&s, c.value);
    EXPECT_EQ(Bytes(s), c.bytes) << c.value;
    s.end = s.cursor;
    s.cursor = s.buffer;
    EXPECT_EQ(StreamReadCompact(&s), c.value) << c.value;
    EXPECT_EQ(s.cursor, s.end) << c.value;
    StreamRelease(&s);
  }
}

TEST(CompactInt, NegativeZeroReadsAsZero) {
  uint8_t bytes[] = {253, 0};
  ByteStream s{bytes, bytes, bytes + 2, 2, 0};
  EXPECT_EQ(StreamReadCompact(&s), 0);
}

TEST(CompactInt, TruncatedValuesAreRejected) {
  const std::vector<uint8_t> cases[] = {{}, {253}, {254, 1}, {255, 1, 2, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> copy = c;
    copy.push_back(0);  // a valid address even for the empty case
    // end excludes the padding byte, so a read that ignored the limit would pick it up instead of
    // throwing.
    ByteStream s{copy.data(), copy.data(), copy.data() + c.size(), static_cast<uint32_t>(c.size()), 0};
    EXPECT_THROW(StreamReadCompact(&s), eInternalException) << c.size();
  }
}

TEST(ByteStream, GrowsFromEmptyTo504ThenDoubles) {
  ByteStream s{};
  StreamGrow(&s);
  EXPECT_EQ(s.length, 504u);
  for (int i = 0; i < 504; ++i) StreamPutByte(&s, static_cast<uint8_t>(i));
  // The 504 bytes fit exactly; this one forces growth to 2 * 504 + 8 = 1016, and the next step
  // gives 2 * 1016 + 8 = 2040.
  StreamPutByte(&s, 0xAA);
  EXPECT_EQ(s.length, 1016u);
  StreamGrow(&s);
  EXPECT_EQ(s.length, 2040u);
  ASSERT_EQ(StreamWritten(&s), 505u);
  for (int i = 0; i < 504; ++i) ASSERT_EQ(s.buffer[i], static_cast<uint8_t>(i));
  EXPECT_EQ(s.buffer[504], 0xAA);
  StreamRelease(&s);
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.length, 0u);
}

TEST(ByteStream, WritesIntoAnEmptyStreamGrowIt) {
  ByteStream s{};
  StreamPutCompact(&s, 100000);
  StreamPutU16(&s, 0x1234);
  StreamPutU32(&s, 0xDEADBEEF);
  EXPECT_EQ(s.length, 504u);
  s.end = s.cursor;
  s.cursor = s.buffer;
  EXPECT_EQ(StreamReadCompact(&s), 100000);
  EXPECT_EQ(StreamReadU16(&s), 0x1234);
  EXPECT_EQ(StreamReadU32(&s), 0xDEADBEEFu);
  // The reads above consumed all 5 + 2 + 4 = 11 bytes, so the cursor is at end.
  EXPECT_THROW(StreamReadByte(&s), eInternalException);
  StreamRelease(&s);
}

}  // namespace
