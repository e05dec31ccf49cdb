/*
 * Plain storage behind the video format interface: a setter overwrites one field and its getter
 * returns it, with no check, no lock and no effect on the other fields.
 */
#pragma once
// The video stream format as plain values, all 0 when made.
#include "runtime/KRT_IVideoBufferInfo.h"

class KRT_VideoBufferInfo : public KRT_IVideoBufferInfo {
public:
    KRT_EVideoFormat GetVideoFormat() const override { return m_eVideoFormat; }
    void SetVideoFormat(KRT_EVideoFormat format) override { m_eVideoFormat = format; }
    int GetVideoWidth() const override { return m_iVideoWidth; }
    void SetVideoWidth(int width) override { m_iVideoWidth = width; }
    int GetVideoHeight() const override { return m_iVideoHeight; }
    void SetVideoHeight(int height) override { m_iVideoHeight = height; }
    int GetBufferSize() const override { return m_iBufferSize; }
    // Kept as given, not derived: a later change of width, height or format leaves the old size in
    // place.
    void SetBufferSize(int size) override { m_iBufferSize = size; }
    int GetPrefferredBufferCount() const override { return m_iPrefferredBufferCount; }
    void SetPrefferredBufferCount(int count) override { m_iPrefferredBufferCount = count; }

private:
    // The empty braces zero the value, so a format read before the first set is not indeterminate.
    KRT_EVideoFormat m_eVideoFormat{};
    int m_iVideoWidth = 0;
    int m_iVideoHeight = 0;
    int m_iBufferSize = 0;
    int m_iPrefferredBufferCount = 0;
};
