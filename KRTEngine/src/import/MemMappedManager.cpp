#include "import/MemMappedManager.h"

// Not built yet: the store stays closed and refuses every record.

MemMappedManager::MemMappedManager() = default;
MemMappedManager::~MemMappedManager() = default;

bool MemMappedManager::OpenMemMappedFile(const std::wstring&, uint32_t, bool, bool) {
    return false;
}
bool MemMappedManager::IsOpen() const {
    return false;
}
int MemMappedManager::AddContent(const void*, uint32_t, uint32_t, uint16_t, bool) {
    return KRT_MEMMAP_FALSE;
}
bool MemMappedManager::GetKrtContent(KrtPackageReturn&, uint32_t) {
    return false;
}
bool MemMappedManager::GetContent(void*, uint32_t, uint32_t) {
    return false;
}
bool MemMappedManager::EditContent(const void*, uint32_t, uint32_t) {
    return false;
}
bool MemMappedManager::CheckContainHash(uint32_t, uint16_t&) {
    return false;
}
bool MemMappedManager::GetContentLastAccess(uint32_t&, uint32_t) {
    return false;
}
bool MemMappedManager::GetContentNumAccess(uint32_t&, uint32_t) {
    return false;
}
uint32_t MemMappedManager::DelPackage(uint32_t) {
    return 0;
}
void MemMappedManager::DeleteOldPackages() {}
void MemMappedManager::CompactPackages() {}
void MemMappedManager::Optimize() {}
void MemMappedManager::PurgeMemMappedFile() {}
bool MemMappedManager::ResizeMemMapped(uint32_t) {
    return false;
}
bool MemMappedManager::DoubleMemMappedSize() {
    return false;
}
uint32_t MemMappedManager::GetTotalMapSize() const {
    return 0;
}
uint32_t MemMappedManager::GetFreeTotal() const {
    return 0;
}
const std::wstring& MemMappedManager::GetArchiveFolder() const {
    static const std::wstring none;
    return none;
}
