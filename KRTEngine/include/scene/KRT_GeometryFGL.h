#pragma once
// The geometry as the OpenGL device keeps it: the names of its vertex buffer objects.
#include "scene/KRT_GeometryF.h"

#include <cstdint>

class KRT_GeometryFGL : public KRT_GeometryF {
public:
    KRT_GeometryFGL() = default;
    // Buffers the release pass has not freed go to the render thread's release queue.
    ~KRT_GeometryFGL() override;

    KRT_TOKEN GetObjectToken() const override { return m_bIs2d ? GEOMETRY2D_FGL : GEOMETRY_FGL; }

    // 0: no buffer.
    uint32_t GetVBOVertex() const { return m_uiVBOVertex; }
    void SetVBOVertex(uint32_t name) { Rename(m_uiVBOVertex, name); }
    uint32_t GetVBONormal() const { return m_uiVBONormal; }
    void SetVBONormal(uint32_t name) { Rename(m_uiVBONormal, name); }
    uint32_t GetVBOTexCoord() const { return m_uiVBOTexCoord; }
    void SetVBOTexCoord(uint32_t name) { Rename(m_uiVBOTexCoord, name); }
    uint32_t GetVBOColor() const { return m_uiVBOColor; }
    void SetVBOColor(uint32_t name) { Rename(m_uiVBOColor, name); }
    // The element buffer holds the index list the geometry had when it was filled; drawing
    // reads indices from it only while the geometry still has that list (a channel may
    // swap lists). Setting a name records the current list as its content.
    uint32_t GetVBOIndex() const { return m_uiVBOIndex; }
    void SetVBOIndex(uint32_t name);
    bool IsIndexBufferCurrent() const {
        return m_uiVBOIndex != 0 && m_indices.Shared() == m_spBufferedIndices &&
               m_indices.Count() <= m_iBufferedIndexCount;
    }

    void Optimize() {}

    // The device checks before every draw that the arrays and their buffers agree; the
    // answer holds while nothing it looked at changes. The stamp grows with every change
    // of an array, a count or a buffer name; the device keeps the last one it found
    // drawable here (0: none), together with its own record's version.
    uint64_t GetDrawStamp() const { return GetArraysVersion() + m_uiBufferNameVersion; }
    uint64_t GetCheckedDrawStamp() const { return m_uiCheckedDrawStamp; }
    void SetCheckedDrawStamp(uint64_t stamp) { m_uiCheckedDrawStamp = stamp; }

private:
    void Rename(uint32_t& slot, uint32_t name) {
        slot = name;
        ++m_uiBufferNameVersion;
    }

    uint32_t m_uiVBOVertex = 0;
    uint32_t m_uiVBOTexCoord = 0;
    uint32_t m_uiVBOColor = 0;
    uint32_t m_uiVBONormal = 0;
    uint32_t m_uiVBOIndex = 0;
    uint64_t m_uiBufferNameVersion = 0;
    uint64_t m_uiCheckedDrawStamp = 0;
    Shared<uint16_t> m_spBufferedIndices;
    int m_iBufferedIndexCount = 0;
};
