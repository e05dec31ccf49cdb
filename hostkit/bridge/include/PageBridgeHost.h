#pragma once
// The page bridge's main-thread side: every page the server opens becomes a PageSession.
// The server's thread only posts (open, message, close) to the main thread's queue; the
// sessions, and so the views, are touched on the main thread alone.
#include "MainThreadQueue.h"
#include "PageBridgeServer.h"
#include "PageSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hostkit {

class PageBridgeHost : public BridgeListener {
public:
    PageBridgeHost(MacHostServices& host, RunLoop& loop, MainThreadQueue& queue);
    ~PageBridgeHost() override;

    // Network thread.
    void OnOpen(std::shared_ptr<BridgeConnection> connection) override;
    void OnMessage(uint64_t connection, std::string text) override;
    void OnClose(uint64_t connection) override;

    // Main thread: closes every page's views (the host is going).
    void CloseAll();
    size_t PageCount() const { return m_sessions.size(); }

    // The names of the view's page methods, sorted, as the module offers them.
    static std::vector<std::string> PageMethodNames();
    // The documents the server hands out: the module with the method names, the demo page
    // with its views' package file.
    static BridgeDocuments Documents(const std::string& demoPackage);

private:
    MacHostServices& m_host;
    RunLoop& m_loop;
    MainThreadQueue& m_queue;
    // Main thread only.
    ViewPixelBudget m_pixels;
    std::map<uint64_t, std::unique_ptr<PageSession>> m_sessions;
    std::map<uint64_t, std::shared_ptr<BridgeConnection>> m_connections;
};

} // namespace hostkit
