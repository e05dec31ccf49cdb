#pragma once
// The operating-system layer: clock, sleep, files by descriptor, threads, the cache and
// bundle folders and the classification of source paths.
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace KRTPlatform {

enum FILE_ACCESS { FILE_READ = 0, FILE_WRITE = 1, FILE_READWRITE = 2, FILE_APPEND = 3 };
enum FILE_SEEK_MODE { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

// Results of ResolvePath.
constexpr int RESOLVED_HTTP = 0;
constexpr int RESOLVED_FTP = 1;
constexpr int RESOLVED_LOCAL_FILE = 2;
constexpr int RESOLVED_STREAM = 3;
constexpr int RESOLVED_NOTHING = 4;

// Time and sleep, on the process's time source (KRTTimeSource.h): the system's clocks
// unless a host installed its own.
uint32_t GetTimeSnapshot();  // wall-clock milliseconds, wrapping in 32 bits
void KrtSleep(unsigned int microseconds);

// Files. Descriptors are the system's; 0 in a result means "nothing was opened".
int OpenFile(const wchar_t* path, FILE_ACCESS access);
int CreateNewFile(const wchar_t* path);
bool CloseFile(int fd);
unsigned int ReadFile(int fd, void* buffer, unsigned int count);
// Exactly count bytes from offset at, without moving the file position; false when the file
// ends first or a read fails.
bool ReadFileAt(int fd, void* buffer, uint64_t count, uint64_t at);
unsigned int WriteFile(int fd, const void* data, unsigned int count);
bool SeekFile(int fd, FILE_SEEK_MODE origin, int64_t offset);
uint32_t GetFilePointer(int fd);
uint32_t GetFileSize(int fd);
uint32_t ReadFileEx(const wchar_t* path, void** buffer);  // buffer released with free()
// The same for a regular file already open, read from its start whatever its position.
uint32_t ReadFileEx(int fd, void** buffer);
bool DeleteFile(const wchar_t* path);
bool CreateDir(const wchar_t* path);
unsigned int ReadZipFile(int fd, void* buffer, unsigned int count);
unsigned int GetUnzipBufferLeft();

// Standard-library style shims; 0 on success, -1 when the file cannot be opened.
int fopen_s(FILE** out, const char* path, const char* mode);
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
int _wfopen_s(FILE** out, const wchar_t* path, const wchar_t* mode);

// Threads.
void CreateThread(std::thread*& out, void* (*fn)(void*), void* arg);
void CloseThread(std::thread*& thread);
bool IsThreadActive(std::thread*& thread);

// Memory. A software renderer takes megabytes of heap and gives them back every frame;
// with the allocator's default thresholds they go back to the system and are faulted in
// again the next frame. Programs that render call this once at start, before their threads
// start, so that the heap keeps what it was given. False when the allocator refused.
bool KeepHeapForRendering();
// Gives the heap's free memory back to the system now, wherever it lies (the thresholds above
// only give back what is free at the top of the heap): for a program that just let go of
// much at once, such as a large view's surfaces and frames.
void GiveBackFreeHeap();

// Folders. The cache folder ends in '/'; it is empty when it cannot be established.
std::wstring GetDefaultWorkingDirectory();
std::wstring GetApplicationDirectory();
std::wstring SetDefaultWorkingDirectory(const std::wstring& ignored);
std::wstring GetFileNameFromHandle(int fd);
std::string GetProxyServer(const std::string& url);
void KrtErrorMessageBox(const wchar_t* text);

int ResolvePath(const std::wstring& source, std::wstring& out);

} // namespace KRTPlatform
