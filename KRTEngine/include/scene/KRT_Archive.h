#pragma once
// A file carried by a package, held in memory as its name and bytes. The visitor passes have
// nothing to do with it.
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>
#include <string>

class KRT_Archive : public KRT_Base {
public:
    // The visitor interface has no operation for archives: nothing happens.
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return ARCHIVE; }
    bool IsLeaf() const override { return false; }

    void SetFilename(const std::wstring& name) { m_filename = name; }
    const std::wstring& GetFilename() const { return m_filename; }
    void SetSize(uint32_t size) { m_uiSize = size; }
    uint32_t GetSize() const { return m_uiSize; }
    // The field lookup of channels stays visible beside the data accessor below.
    using KRT_Base::GetDataPointer;
    // The archive owns the bytes from now on.
    void SetDataPointer(std::unique_ptr<uint8_t[]> data) { m_pData = std::move(data); }
    const uint8_t* GetDataPointer() const { return m_pData.get(); }

private:
    std::wstring m_filename;
    uint32_t m_uiSize = 0;
    std::unique_ptr<uint8_t[]> m_pData;
};
