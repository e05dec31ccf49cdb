#include "scene/KRT_GeometryFGL.h"

#include "render/KRT_GLReleaseQueue.h"

KRT_GeometryFGL::~KRT_GeometryFGL() {
    KRT_GLReleaseQueue::Instance().Push({
        {KRT_GLObjectKind::Buffer, m_uiVBOVertex},
        {KRT_GLObjectKind::Buffer, m_uiVBOTexCoord},
        {KRT_GLObjectKind::Buffer, m_uiVBOColor},
        {KRT_GLObjectKind::Buffer, m_uiVBONormal},
    });
}
