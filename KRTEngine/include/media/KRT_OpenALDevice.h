#pragma once
// The audio device of the media engine: the default OpenAL device with one context made
// current for the process. A device that cannot open is not fatal: sources and buffers
// made without one fail and are logged, and nothing plays.
#include <cstdint>

class KRT_OpenALDevice {
public:
    KRT_OpenALDevice() = default;
    ~KRT_OpenALDevice() { Close(); }
    KRT_OpenALDevice(const KRT_OpenALDevice&) = delete;
    KRT_OpenALDevice& operator=(const KRT_OpenALDevice&) = delete;

    // Opens the named device (the default one for null) and makes a context current.
    // Whether the device opened.
    bool Open(const char* deviceName = nullptr);
    // Releases the context and the device this object opened, once.
    void Close();
    bool IsOpen() const { return m_pDevice != nullptr; }

    // Reads and clears OpenAL's error state; logs what failed and answers false on an error.
    static bool CheckError(const wchar_t* operation);

private:
    void* m_pDevice = nullptr;  // ALCdevice
    void* m_pContext = nullptr; // ALCcontext
};
