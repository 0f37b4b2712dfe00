/*
 * Adds entries to the compile's inline table, growing it as needed, and returns each new entry's
 * position as its inline number.
 */
#include "frontend/inline.h"

#include <cstring>

#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/storage.h"

volatile uint32_t statMethodsInlined = 0;

int32_t NewInlineEntry(CompileContext* context, InstalledInvokee* invokee, uint32_t parent, uint32_t callLine) {
  uint32_t n = context->inlineCount;
  // The limit keeps parent, which is an inline number plus one, within its byte: the highest is
  // 254.
  if (n >= kMaxInlines) return -1;
  if (!context->inlines || n + 1 > context->inlineCapacity) {
    // Capacity grows from 2 to 6 to 14, and the old entries are copied before their array is
    // freed.
    uint32_t capacity = 2 * (n + 1);
    auto* grown = static_cast<InlineEntry*>(StorageAlloc(&context->storage, capacity * sizeof(InlineEntry)));
    std::memset(grown, 0, capacity * sizeof(InlineEntry));
    if (context->inlines) {
      std::memcpy(grown, context->inlines, n * sizeof(InlineEntry));
      StorageFree(&context->storage, context->inlines);
    }
    context->inlines = grown;
    context->inlineCapacity = capacity;
  }
  InlineEntry* e = static_cast<InlineEntry*>(context->inlines) + n;
  e->invokee = invokee;
  e->parent = static_cast<uint8_t>(parent);
  e->callLine = static_cast<uint16_t>(callLine);
  context->inlineCount = n + 1;
  return static_cast<int32_t>(n);
}
