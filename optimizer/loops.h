// Natural loops: detection, shaping (pre-header, entry block, landing
// blocks on the exits), the loop tree, and the membership edits that keep
// loops consistent while blocks come and go.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct LoopDescriptor;

void LD(CompileContext* context);
void addLoopBody(CompileContext* context, BasicBlock* header, BasicBlock* tail);
void addBlockToLoop(CompileContext* context, BasicBlock* block, LoopDescriptor* loop);
void RemoveBlockFromLoop(CompileContext* context, BasicBlock* block, LoopDescriptor* loop);
void RemoveFromLoopChecked(CompileContext* context, LoopDescriptor* loop, BasicBlock* block);
void addLoopExit(CompileContext* context, LoopDescriptor* loop, BasicBlock* exit);
void removeLoopExit(CompileContext* context, LoopDescriptor* loop, BasicBlock* exit);
void DropLoops(CompileContext* context);
