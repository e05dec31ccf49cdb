#include "PageBridgeHost.h"

#include "BridgeDocumentTexts.h"
#include "KRTPlatform.h"
#include "SafariPluginMethods.h"
#include "WebScriptMethodTable.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace hostkit {

PageBridgeHost::PageBridgeHost(MacHostServices& host, RunLoop& loop, MainThreadQueue& queue)
    : m_host(host), m_loop(loop), m_queue(queue) {}

PageBridgeHost::~PageBridgeHost() { CloseAll(); }

// Each page's open and messages wait in the page's own queue, served in turns with the other
// pages': no page's backlog holds another page's calls or frame acknowledgements.
void PageBridgeHost::OnOpen(std::shared_ptr<BridgeConnection> connection) {
    m_queue.Post(connection->Id(), [this, connection] {
        // Its close may have been handled already (closes go ahead): nothing to open then.
        if (!connection->IsOpen())
            return;
        const uint64_t id = connection->Id();
        m_connections[id] = connection;
        m_sessions[id] = std::make_unique<PageSession>(m_host, m_loop, m_pixels, connection);
        std::fprintf(stderr, "quelm_bridge: page %llu opened\n", static_cast<unsigned long long>(id));
    });
}

void PageBridgeHost::OnMessage(uint64_t connection, std::string text) {
    m_queue.Post(connection, [this, connection, text = std::move(text)] {
        const auto page = m_connections.find(connection);
        if (page == m_connections.end())
            return;
        // A page that went has its views destroyed next; what it still asked for is not done.
        const auto found = m_sessions.find(connection);
        if (found != m_sessions.end() && page->second->IsOpen())
            found->second->OnMessage(text);
        page->second->MessageHandled(PageBridgeServer::HeldBytes(text));
    });
}

void PageBridgeHost::OnClose(uint64_t connection) {
    // What the page still asked for is not done, and what it holds goes now.
    m_queue.Forget(connection);
    // Ahead of everything else: a closed page's views stop drawing and give their memory back
    // at once, not after what the main thread had to do before.
    m_queue.PostUrgent([this, connection] {
        const auto found = m_sessions.find(connection);
        if (found == m_sessions.end())
            return;
        const size_t views = found->second->ViewCount();
        m_sessions.erase(found);
        m_connections.erase(connection);
        std::fprintf(stderr, "quelm_bridge: page %llu closed, %zu view(s) destroyed\n",
                     static_cast<unsigned long long>(connection), views);
        KRTPlatform::GiveBackFreeHeap();
    });
}

void PageBridgeHost::CloseAll() {
    m_sessions.clear();
    m_connections.clear();
}

std::vector<std::string> PageBridgeHost::PageMethodNames() {
    // The same exposure rules as a view's own table, without a view behind it.
    WebScriptMethodTable table;
    for (const std::string& selector : SafariPluginMethods::ExposedSelectors())
        table.Expose(selector);
    for (const SafariPluginMethod& method : SafariPluginMethods::Operations())
        table.AddOperation(method.selector,
                           std::vector<WebScriptType>(method.parameters.size(), WebScriptType::Double),
                           [](const WebScriptArguments&) { return WebScriptValue(); });
    return table.PageMethodNames();
}

BridgeDocuments PageBridgeHost::Documents(const std::string& demoPackage) {
    BridgeDocuments documents{kBridgeDemoPage, kBridgeModule};
    const auto replace = [](std::string& text, const std::string& marker, const std::string& with) {
        for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += with.size())
            text.replace(at, marker.size(), with);
    };
    replace(documents.module, "@QUELM_METHODS@", nlohmann::json(PageMethodNames()).dump());
    // The path goes into an attribute value: quote what HTML would read as markup.
    std::string escaped;
    for (char c : demoPackage) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    replace(documents.page, "@QUELM_DEMO_PACKAGE@", escaped);
    return documents;
}

} // namespace hostkit
