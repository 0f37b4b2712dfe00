// The growable byte stream every byte-coded format of the compiler is
// written into and read from (the persisted method form, the stack-depth and
// pc maps of a code body), and CompactInt, the integer encoding they share:
//
//   first byte 0..252   the value itself
//   253, b              -b (a following 0 reads as 0)
//   254, 2 bytes        a signed 16-bit value, little-endian
//   255, 4 bytes        a 32-bit value, little-endian
//
// Every read is checked against the end of the buffer: a stored record can
// be damaged or torn, and a bad count must end the compile rather than walk
// off the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Five words; all zero means the stream has no buffer. The stream owns its
// buffer: a Global Data block, or (inDatabase set) a view into the mapped
// store that goes back through JitDBReleasePtr.
struct ByteStream {
  uint8_t* cursor;      // next byte to read or write
  uint8_t* buffer;      // first byte; 0 without a buffer
  uint8_t* end;         // buffer + length
  uint32_t length;      // buffer size in bytes
  uint32_t inDatabase;
};
static_assert(sizeof(ByteStream) == 20, "ByteStream is five words");
static_assert(offsetof(ByteStream, cursor) == 0, "ByteStream.cursor");
static_assert(offsetof(ByteStream, buffer) == 4, "ByteStream.buffer");
static_assert(offsetof(ByteStream, end) == 8, "ByteStream.end");
static_assert(offsetof(ByteStream, length) == 12, "ByteStream.length");
static_assert(offsetof(ByteStream, inDatabase) == 16, "ByteStream.inDatabase");

// Capacity the persisted form of a method starts with.
constexpr uint32_t kPersistStreamStart = 504;

// Releases any buffer, then takes a fresh Global Data block of `capacity`
// bytes. On allocation failure the stream is left empty, silently: the next
// write grows it (and fails there if memory is still short).
void StreamInit(ByteStream* stream, uint32_t capacity);
// Releases the buffer by its kind and zeroes the five words.
void StreamRelease(ByteStream* stream);
// Doubles the buffer (+8), or gives an empty stream 504 bytes. A stream on a
// database view becomes a private copy. Throws "Persist - out of memory"
// after emptying the stream.
void StreamGrow(ByteStream* stream);

void StreamPutByte(ByteStream* stream, uint8_t value);
void StreamPutU16(ByteStream* stream, uint16_t value);
void StreamPutU32(ByteStream* stream, uint32_t value);
void StreamPutCompact(ByteStream* stream, int32_t value);

// Checked reads: fewer bytes left than asked for throws eInternalException
// "Persist - bad record".
uint8_t StreamReadByte(ByteStream* stream);
uint16_t StreamReadU16(ByteStream* stream);
uint32_t StreamReadU32(ByteStream* stream);
int32_t StreamReadCompact(ByteStream* stream);
// The rest of a CompactInt whose first byte was 253, 254 or 255.
int32_t StreamReadCompactTail(ByteStream* stream, uint8_t escape);

// Moves the cursor; an address outside the buffer (end included as the
// write position) throws "Persist - bad record".
void StreamSetCursor(ByteStream* stream, uint8_t* address);

inline uint32_t StreamWritten(const ByteStream* stream) {
  return static_cast<uint32_t>(stream->cursor - stream->buffer);
}
inline uint32_t StreamLeft(const ByteStream* stream) {
  return static_cast<uint32_t>(stream->end - stream->cursor);
}
