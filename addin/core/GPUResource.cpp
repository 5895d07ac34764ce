#include "core/GPUResource.h"

GPUResource::GPUResource(GPUResourceList* list) {
    if (list != nullptr) list->Link(this);
}

GPUResource::~GPUResource() {
    if (m_list != nullptr) m_list->Unlink(this);
}

GPUResourceList::~GPUResourceList() {
    // Holders that outlive the list are left unregistered, not pointing at it.
    while (m_head != nullptr) Unlink(m_head);
}

void GPUResourceList::Link(GPUResource* resource) {
    resource->m_next = m_head;
    resource->m_previous = nullptr;
    if (m_head != nullptr)
        m_head->m_previous = resource;
    else
        m_tail = resource;
    m_head = resource;
    resource->m_list = this;
}

void GPUResourceList::Unlink(GPUResource* resource) {
    if (resource->m_previous != nullptr)
        resource->m_previous->m_next = resource->m_next;
    else
        m_head = resource->m_next;
    if (resource->m_next != nullptr)
        resource->m_next->m_previous = resource->m_previous;
    else
        m_tail = resource->m_previous;
    resource->m_next = resource->m_previous = nullptr;
    resource->m_list = nullptr;
}

void GPUResourceList::ReleaseAllGLResources() {
    for (GPUResource* r = m_head; r != nullptr; r = r->m_next) r->ReleaseGL();
}

bool GPUResourceList::RestoreAllGLResources() {
    for (GPUResource* r = m_head; r != nullptr; r = r->m_next)
        if (!r->RestoreGL()) return false;
    return true;
}
