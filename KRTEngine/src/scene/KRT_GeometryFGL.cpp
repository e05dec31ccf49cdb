#include "scene/KRT_GeometryFGL.h"

#include "scene/KRT_IGLNameRelease.h"

KRT_GeometryFGL::~KRT_GeometryFGL() {
    KRT_IGLNameRelease::Release({
        {KRT_GLObjectKind::Buffer, m_uiVBOVertex},
        {KRT_GLObjectKind::Buffer, m_uiVBOTexCoord},
        {KRT_GLObjectKind::Buffer, m_uiVBOColor},
        {KRT_GLObjectKind::Buffer, m_uiVBONormal},
        {KRT_GLObjectKind::Buffer, m_uiVBOIndex},
    });
}

void KRT_GeometryFGL::SetVBOIndex(uint32_t name) {
    Rename(m_uiVBOIndex, name);
    m_spBufferedIndices = name != 0 ? m_indices.Shared() : nullptr;
    m_iBufferedIndexCount = name != 0 ? m_indices.Count() : 0;
}
