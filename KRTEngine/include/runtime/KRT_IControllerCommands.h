#pragma once
// What the engine's playback objects ask of the command controller: queueing the fetch
// of a playlist item. The controller installs itself here when it starts and installs
// null before it goes; while nothing is installed there is no controller to ask.
#include <cstdint>
#include <string>

class KRT_IControllerCommands {
public:
    virtual ~KRT_IControllerCommands() = default;

    // Queues the import of the package at url and the load of a scene instance with that
    // playable-object id into the items container of the playlist; 1, or 0 when the
    // command could not be made. Safe from any thread.
    virtual int ExecuteLoadSceneCommand(uint32_t pipeId, uint32_t stationId, int windowHandle,
                                        const std::wstring& url, uint32_t locationId,
                                        uint32_t playableObjectId, uint32_t playlistId) = 0;
    // Queues the fetch of the video at url to a local file, reported back to the playlist;
    // 1, or 0 when the command could not be made. Safe from any thread.
    virtual int ExecuteLoadVideoCommand(uint32_t pipeId, uint32_t stationId, int windowHandle,
                                        const std::wstring& url, uint32_t playlistId) = 0;

    // The installed controller, or null. The installer keeps it alive until it installs
    // null again.
    static KRT_IControllerCommands* Get();
    static void Set(KRT_IControllerCommands* controller);
};
