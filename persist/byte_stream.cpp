// ByteStream and CompactInt.
#include "persist/byte_stream.h"

#include <cstring>

#include "persist/persist_services.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"

namespace {

// Packs integers into a growable byte buffer and reads them back in the same little-endian layout.
// Writes make room first, growing the buffer when needed, while reads check the bytes left and
// throw on a short record. Both move the one shared cursor, so a stream must be repositioned
// before it is read from the start. Growth may replace the block, so raw pointers into the buffer
// do not survive a write.
[[noreturn]] void BadRecord() { throw eInternalException("Persist - bad record"); }

void ReleaseBuffer(ByteStream* stream) {
  if (stream->buffer) {
    if (stream->inDatabase)
      JitDBReleasePtr(jitDB, stream->buffer);
    else
      GlobalDataFree(stream->buffer);
  }
  // Clearing inDatabase along with the pointers matters: a later heap block must not be given back
  // as a database view.
  memset(stream, 0, sizeof *stream);
}

inline void Reserve(ByteStream* stream, uint32_t bytes) {
  while (StreamLeft(stream) < bytes) StreamGrow(stream);
}

inline void Need(const ByteStream* stream, uint32_t bytes) {
  // The null test catches an empty stream, whose pointers are all zero.
  if (!stream->cursor || stream->cursor < stream->buffer || StreamLeft(stream) < bytes) BadRecord();
}

}  // namespace

void StreamInit(ByteStream* stream, uint32_t capacity) {
  // The release reads the old fields, so a new stream must be zeroed before its first init.
  ReleaseBuffer(stream);
  auto* block = static_cast<uint8_t*>(GlobalDataAllocSafe(capacity));
  if (!block) return;
  stream->buffer = block;
  stream->cursor = block;
  stream->end = block + capacity;
  stream->length = capacity;
}

void StreamRelease(ByteStream* stream) { ReleaseBuffer(stream); }

void StreamGrow(ByteStream* stream) {
  if (stream->length == 0) {
    StreamInit(stream, kPersistStreamStart);
    if (!stream->buffer) throw eInternalException("Persist - out of memory");
    return;
  }
  // From 504 bytes this gives 1016, then 2040.
  uint32_t capacity = stream->length * 2 + 8;
  auto* block = static_cast<uint8_t*>(GlobalDataAllocSafe(capacity));
  if (!block) {
    ReleaseBuffer(stream);
    throw eInternalException("Persist - out of memory");
  }
  // Only the bytes before the cursor are carried over; whatever lies beyond it is lost when the
  // stream grows.
  uint32_t written = StreamWritten(stream);
  memcpy(block, stream->buffer, written);
  uint8_t* old = stream->buffer;
  uint32_t wasInDatabase = stream->inDatabase;
  stream->buffer = block;
  stream->cursor = block + written;
  stream->end = block + capacity;
  stream->length = capacity;
  stream->inDatabase = 0;
  if (wasInDatabase)
    JitDBReleasePtr(jitDB, old);
  else
    GlobalDataFree(old);
}

void StreamPutByte(ByteStream* stream, uint8_t value) {
  Reserve(stream, 1);
  *stream->cursor++ = value;
}

void StreamPutU16(ByteStream* stream, uint16_t value) {
  Reserve(stream, 2);
  stream->cursor[0] = static_cast<uint8_t>(value);
  stream->cursor[1] = static_cast<uint8_t>(value >> 8);
  stream->cursor += 2;
}

void StreamPutU32(ByteStream* stream, uint32_t value) {
  Reserve(stream, 4);
  for (int i = 0; i < 4; ++i) stream->cursor[i] = static_cast<uint8_t>(value >> (8 * i));
  stream->cursor += 4;
}

void StreamPutCompact(ByteStream* stream, int32_t value) {
  // Five bytes is the longest encoding, so the puts below never grow the buffer midway.
  if (StreamLeft(stream) < 5) StreamGrow(stream);
  uint32_t bits = static_cast<uint32_t>(value);
  // Negated in unsigned arithmetic: INT_MIN has no positive counterpart.
  uint32_t negated = 0u - bits;
  // For example, 252 takes one byte, -1 becomes 253, 1, and 253 becomes 254, 253, 0. -256 is too
  // low for the one-byte negative form and becomes 254, 0, 255, while 40000 needs the 255 form.
  if (bits < 253) {
    StreamPutByte(stream, static_cast<uint8_t>(bits));
  } else if (negated <= 255) {
    StreamPutByte(stream, 253);
    StreamPutByte(stream, static_cast<uint8_t>(negated));
  } else if (value == static_cast<int16_t>(bits & 0xFFFF)) {
    StreamPutByte(stream, 254);
    StreamPutU16(stream, static_cast<uint16_t>(bits));
  } else {
    StreamPutByte(stream, 255);
    StreamPutU32(stream, bits);
  }
}

uint8_t StreamReadByte(ByteStream* stream) {
  Need(stream, 1);
  return *stream->cursor++;
}

uint16_t StreamReadU16(ByteStream* stream) {
  Need(stream, 2);
  uint16_t value = static_cast<uint16_t>(stream->cursor[0] | (stream->cursor[1] << 8));
  stream->cursor += 2;
  return value;
}

uint32_t StreamReadU32(ByteStream* stream) {
  Need(stream, 4);
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(stream->cursor[i]) << (8 * i);
  stream->cursor += 4;
  return value;
}

int32_t StreamReadCompact(ByteStream* stream) {
  uint8_t first = StreamReadByte(stream);
  if (first < 253) return first;
  return StreamReadCompactTail(stream, first);
}

int32_t StreamReadCompactTail(ByteStream* stream, uint8_t escape) {
  switch (escape) {
    case 253:
      return -static_cast<int32_t>(StreamReadByte(stream));
    case 254:
      // The cast restores the sign: bytes 0, 255 read as 0xFF00, which is -256.
      return static_cast<int16_t>(StreamReadU16(stream));
    default:
      return static_cast<int32_t>(StreamReadU32(stream));
  }
}

void StreamSetCursor(ByteStream* stream, uint8_t* address) {
  // Moving back and then writing past the end makes growth keep only what precedes the new cursor.
  if (!stream->buffer || address < stream->buffer || address > stream->end) BadRecord();
  stream->cursor = address;
}
