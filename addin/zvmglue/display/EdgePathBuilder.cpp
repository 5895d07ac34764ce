#include "zvmglue/display/EdgePathBuilder.h"

#include "core/raster/RFill.h"
#include "core/sobject/REdge.h"
#include "vm/memory/SystemAlloc.h"

uint32_t EdgePathBuilder::FillKey(const RFill* fill) { return fill->depthKey; }

void EdgePathBuilder::LoadEdges(EdgePathBuilder* builder, const REdge* edges, RFill* fills) {
    for (const REdge* e = edges; e != nullptr; e = e->next) {
        auto* node = static_cast<EdgeNode*>(zvm::systemAlloc(sizeof(EdgeNode), zvm::kSystemAllocZero));
        // Paths are walked in whole samples: ends that meet still meet.
        node->anchor1 = e->ToSamples(e->anchor1);
        node->control = e->ToSamples(e->control);
        node->anchor2 = e->ToSamples(e->anchor2);
        node->straight = e->isLine != 0;
        node->leftFill = e->fill1;
        node->rightFill = e->fill2;
        node->tag = e->tag;
        // The edge's fill rule stands for its kind.
        node->kind = e->rule;
        node->allNext = builder->m_allNodes;
        builder->m_allNodes = node;
        node->workNext = builder->m_workList;
        builder->m_workList = node;
    }
    for (RFill* f = fills; f != nullptr; f = f->next) builder->m_fills.Push(f);
}

void EdgePathBuilder::FreeNodes() {
    for (EdgeNode* n = m_allNodes; n != nullptr;) {
        EdgeNode* next = n->allNext;
        zvm::systemFree(n);
        n = next;
    }
    m_allNodes = nullptr;
    m_workList = nullptr;
}
