// The interpreter's loop over its frames: a script function called from script runs here as one
// more frame, and its caller goes on where it left once the body is done, so deep script
// recursion costs frames on the heap rather than machine stack. With and try blocks are blocks of
// their frame for the same reason: a call made inside them leaves no native frame behind.
#include <algorithm>

#include "core/sdoactions/ActionFrame.h"
#include "core/sdoactions/ActionInterpreter.h"

ActionInterpreter::Outcome ActionInterpreter::RunFrame(Frame& f) {
    ++m_nesting;
    if (NestingTooDeep()) {
        --m_nesting;
        m_scriptStop = true;
        return {kStop, 0};
    }
    f.blocks.assign(1, Frame::Block{});
    f.blocks[0].end = f.length;
    f.pos = 0;
    m_frames.push_back(&f);
    const Outcome out = RunFrames(f);
    m_frames.pop_back();
    --m_nesting;
    return out;
}

void ActionInterpreter::PushFrame(std::unique_ptr<Frame> frame) {
    frame->blocks.assign(1, Frame::Block{});
    frame->blocks[0].end = frame->length;
    frame->pos = 0;
    m_frames.push_back(frame.get());
    m_owned.push_back(std::move(frame));
}

ActionInterpreter::Outcome ActionInterpreter::RunFrames(Frame& base) {
    Frame* f = &base;
    Outcome ended{kFell, 0};
    bool hasEnded = false;
    while (true) {
        const Outcome out = RunBlocks(*f, hasEnded ? &ended : nullptr);
        hasEnded = false;
        if (out.status == kCall) {
            f = m_frames.back();
            continue;
        }
        if (f == &base) return out;
        // A called body or frame is done: its caller goes on after the call, or meets its throw or
        // stop there; a Call may go on to the next block of its frame first.
        const RunStatus s = f->call != nullptr ? LeaveBody(out) : LeaveCalledRecord(out);
        f = m_frames.back();
        if (s == kCall) continue;
        if (s != kFell) {
            ended = {s, f->pos};
            hasEnded = true;
        }
    }
}

ActionInterpreter::Outcome ActionInterpreter::RunBlocks(Frame& f, const Outcome* ended) {
    Outcome out = ended != nullptr ? *ended : Outcome{kFell, f.pos};
    bool blockEnded = ended != nullptr;
    while (true) {
        if (!blockEnded) {
            const int32_t end = f.blocks.back().end;
            if (f.pos < f.blocks.back().start || f.pos >= end) {
                out = {kFell, f.pos};
            } else {
                if (m_collectable) CollectOrReap();
                if (Limit()) {
                    out = {kStop, f.pos};
                } else {
                    out = Execute(f, f.pos, end);
                    if (out.status == kFell || out.status == kEnter) {
                        f.pos = out.pos;
                        continue;
                    }
                    if (out.status == kCall) {
                        f.pos = out.pos;
                        return out;
                    }
                }
            }
        }
        blockEnded = false;
        if (f.blocks.size() == 1) return out;
        if (EndBlock(f, &out)) continue;
        // What left the block is what the block around it sees: a position to go on at, or the
        // end of that block too.
        if (out.status == kFell)
            f.pos = out.pos;
        else
            blockEnded = true;
    }
}

// A with or catch block's entry leaves the chain: by the position the code goes on at, or at once
// when a throw, a return or a stop left the block.
void ActionInterpreter::LeaveScope(Frame& f, const Outcome& out) {
    f.scope = out.status == kFell ? ScriptScopeEntry::Prune(f.scope, out.pos) : ScriptScopeEntry::Pop(f.scope);
}

bool ActionInterpreter::EndBlock(Frame& f, Outcome* out) {
    Frame::Block& b = f.blocks.back();
    // A finally block runs on every way out of the guarded blocks but a stop; a fall onto it from
    // inside runs it as the code that follows instead.
    auto enterFinally = [&]() {
        const RunStatus s = out->status;
        if (!b.hasFinally || !(s == kThrow || s == kReturn || s == kFell || s == kEnd)) return false;
        const bool jumpedOut = s == kFell && (out->pos < b.tryStart || out->pos >= b.after);
        if (s == kFell && !jumpedOut) return false;
        b.thrown = m_thrown;
        b.returned = ScriptAtom::Undefined();
        if (s == kReturn) b.returned = Pop();
        if (m_stack.size() > b.stackDepth) m_stack.resize(b.stackDepth);
        m_thrown = ScriptAtom::Undefined();
        b.left = *out;
        b.kind = Frame::BlockKind::kFinally;
        b.start = b.finallyStart;
        b.end = b.after;
        f.pos = b.finallyStart;
        return true;
    };
    switch (b.kind) {
    case Frame::BlockKind::kBody: break;
    case Frame::BlockKind::kWith: LeaveScope(f, *out); break;
    case Frame::BlockKind::kTry:
        if (out->status == kThrow && b.hasCatch) {
            const ScriptAtom thrown = m_thrown;
            m_thrown = ScriptAtom::Undefined();
            if (m_stack.size() > b.stackDepth) m_stack.resize(b.stackDepth);
            ScriptObject* scope = m_heap.Adopt(new ScriptObject);
            m_heap.MakeScriptOnly(scope);
            if (b.catchRegister < 0)
                scope->Add(b.catchName, thrown, 0);
            else if (b.catchRegister < f.registerCount)
                f.registers[b.catchRegister] = thrown;
            ScriptScopeEntry::Ref pushed = ScriptScopeEntry::Push(scope, f.scope, b.catchStart, b.finallyStart - 1);
            // A full chain leaves the catch block without its scope.
            b.scoped = !(pushed == f.scope);
            f.scope = std::move(pushed);
            b.kind = Frame::BlockKind::kCatch;
            b.start = b.catchStart;
            b.end = b.finallyStart;
            f.pos = b.catchStart;
            return true;
        }
        if (enterFinally()) return true;
        break;
    case Frame::BlockKind::kCatch:
        if (b.scoped) LeaveScope(f, *out);
        if (enterFinally()) return true;
        break;
    case Frame::BlockKind::kFinally:
        // The finally block ran to its end: what left the guarded blocks goes on. A throw, a return
        // or a jump of its own replaces that.
        if (out->status == kFell && out->pos == b.after) {
            m_thrown = b.thrown;
            if (b.left.status == kReturn) Push(b.returned);
            *out = b.left;
        }
        break;
    }
    f.blocks.pop_back();
    return false;
}
