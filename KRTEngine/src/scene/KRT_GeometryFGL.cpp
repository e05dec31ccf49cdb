/*
 * Passes the geometry's four buffer names to the release sink on destruction, making no GL call
 * itself.
 */
#include "scene/KRT_GeometryFGL.h"

#include "scene/KRT_IGLNameRelease.h"

KRT_GeometryFGL::~KRT_GeometryFGL() {
    KRT_IGLNameRelease::Release({
        {KRT_GLObjectKind::Buffer, m_uiVBOVertex},
        {KRT_GLObjectKind::Buffer, m_uiVBOTexCoord},
        {KRT_GLObjectKind::Buffer, m_uiVBOColor},
        {KRT_GLObjectKind::Buffer, m_uiVBONormal},
    });
}
