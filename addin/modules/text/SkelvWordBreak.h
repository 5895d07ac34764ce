// Word boundaries: a table-driven state machine over word-break classes that reports each
// boundary of a range of positions to its client.
#pragma once

#include "modules/text/SkelvRun.h"

struct SkelvBreakClient {
    int32_t (*GetClass)(SkelvBreakClient* client, int32_t position);
    void (*Report)(SkelvBreakClient* client, int32_t position, int32_t kind);
    void* data;
};

// The driver over a table of `columns` columns whose cells are (action << 8 | next state).
void SkelvBreak_Run(const uint16_t* table, int32_t columns, int32_t start, int32_t end, SkelvBreakClient* client,
                    int32_t (*column)(SkelvBreakClient* client, int32_t position));
void SkelvWordBreak_Mark(int32_t start, int32_t end, SkelvBreakClient* client);
// Word boundaries of a run (bit 30 on atom boundaries), nested runs included.
void SkelvRun_MarkWords(SkelvRun* run, int32_t first, int32_t end);
