/*
 * Sends one SOAP request by HTTP POST and waits for the reply, on the calling thread. Post fills
 * in the message and starts a chain of asynchronous steps in Exchange: resolve, connect, write,
 * read the header, read the body. Each step starts the next or calls Finish, which sets done.
 * Meanwhile Post runs the loop in short slices, and between them it checks the stop flag and the
 * deadline.
 */
#include "SoapHttpCall.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <charconv>
#include <chrono>

namespace soap_http {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// How often a running exchange looks at its deadline and the stop flag.
constexpr auto kPollSlice = std::chrono::milliseconds(20);
// The most one read of the reply takes; the read buffer holds at most the header and one
// such piece.
constexpr size_t kReadPiece = 65536;

// The state of one exchange. The handlers hold this, so the object must stay in place while the
// loop runs. loop is declared before resolver and socket because they are built on it and must be
// destroyed first.
struct Exchange {
    explicit Exchange(const Request& r) : request(r), buffer(r.maxHeader + kReadPiece) {}

    const Request& request;
    asio::io_context loop;
    tcp::resolver resolver{loop};
    tcp::socket socket{loop};
    http::request<http::string_body> message;
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    bool done = false;
    error_code result;

    void Finish(const error_code& ec) {
        done = true;
        result = ec;
    }

    void Start() {
        // An address needs no resolver (whose name look-up no cancel can cut short).
        error_code notAnAddress;
        const asio::ip::address address = asio::ip::make_address(request.host, notAnAddress);
        unsigned short port = 0;
        const auto [end, bad] =
            std::from_chars(request.port.data(), request.port.data() + request.port.size(), port);
        // The whole port must be a number: for "80x" parsing stops before the end, and the name
        // goes to the resolver instead.
        if (!notAnAddress && bad == std::errc() &&
            end == request.port.data() + request.port.size()) {
            socket.async_connect(tcp::endpoint(address, port), [this](const error_code& ec) {
                if (ec)
                    return Finish(ec);
                Write();
            });
            return;
        }
        resolver.async_resolve(request.host, request.port,
                               [this](const error_code& ec, tcp::resolver::results_type found) {
                                   if (ec)
                                       return Finish(ec);
                                   Connect(found);
                               });
    }

    void Connect(const tcp::resolver::results_type& found) {
        // Tries the found endpoints in turn until one accepts; ec is set when none did.
        asio::async_connect(socket, found, [this](const error_code& ec, const tcp::endpoint&) {
            if (ec)
                return Finish(ec);
            Write();
        });
    }

    void Write() {
        http::async_write(socket, message, [this](const error_code& ec, size_t) {
            if (ec)
                return Finish(ec);
            Read();
        });
    }

    // The header alone first. Parsing eagerly, the parser drops its own body-limit error
    // when body bytes came in the same read as the header's end, and reads the whole body.
    void Read() {
        http::async_read_header(socket, buffer, parser, [this](const error_code& ec, size_t) {
            if (ec)
                return Finish(ec);
            ReadBody();
        });
    }

    // Then the body one read at a time, each held to the cap whatever framing it came in.
    void ReadBody() {
        // Tested before any read, since a reply without a body is complete once its header is
        // read.
        if (parser.is_done())
            return Finish({});
        if (parser.get().body().size() > request.maxBody)
            return Finish(http::error::body_limit);
        http::async_read_some(socket, buffer, parser, [this](const error_code& ec, size_t) {
            if (ec)
                return Finish(ec);
            ReadBody();
        });
    }

    // Pending operations end with an error, whose handler calls Finish. Post therefore keeps
    // running the loop after this call.
    void Cancel() {
        error_code ignored;
        resolver.cancel();
        socket.close(ignored);
    }
};

// Separates a reply that breaks HTTP or exceeds a limit from a lost connection. bad_version and
// body_limit count as reply faults; a connection closed early does not, nor does a system error
// such as a refused connection.
bool IsReplyFault(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_version).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

} // namespace

// Blocks until the exchange ends. reply is written only when the outcome is Replied, and that
// covers every HTTP status, so the caller has to look at reply.status.
Outcome Post(const Request& request, Reply& reply) {
    Exchange exchange(request);
    http::request<http::string_body>& message = exchange.message;
    message.method(http::verb::post);
    message.target(request.target);
    message.version(11);
    // Port 80 is the default for http and is left out: host "a" with port "8080" gives "a:8080",
    // with "80" just "a".
    message.set(http::field::host,
                request.port == "80" ? request.host : request.host + ":" + request.port);
    message.set(http::field::content_type, request.contentType);
    message.set("SOAPAction", "\"" + request.soapAction + "\"");
    if (!request.cookies.empty())
        message.set(http::field::cookie, request.cookies);
    message.set(http::field::connection, "close");
    message.body() = request.body;
    // Sets Content-Length from the body, so it must follow the assignment of the body.
    message.prepare_payload();
    exchange.parser.header_limit(static_cast<uint32_t>(request.maxHeader));
    exchange.parser.body_limit(request.maxBody);

    // One deadline covers the whole exchange, from the look-up to the last byte of the body.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
    Outcome cancelledAs = Outcome::Failed;
    bool cancelled = false;
    exchange.Start();
    while (!exchange.done) {
        // Returns after 20 ms at the latest unless a handler is still running, or sooner when no
        // work is left.
        exchange.loop.run_for(kPollSlice);
        if (exchange.done)
            break;
        if (exchange.loop.stopped()) // out of work without an answer: cannot go on
            return Outcome::Failed;
        // Cancelling happens once; after it the loop only waits for the pending handlers to
        // report.
        if (cancelled)
            continue;
        // The stop flag is tested before the deadline, so when both apply the outcome is Stopped.
        if (request.stop != nullptr && request.stop->load()) {
            cancelled = true;
            cancelledAs = Outcome::Stopped;
            exchange.Cancel();
        } else if (std::chrono::steady_clock::now() >= deadline) {
            cancelled = true;
            cancelledAs = Outcome::TimedOut;
            exchange.Cancel();
        }
    }
    error_code ignored;
    exchange.socket.shutdown(tcp::socket::shutdown_both, ignored);
    exchange.socket.close(ignored);
    // Tested before the result, because cancelling itself produces an error there that would
    // otherwise be reported as Failed.
    if (cancelled)
        return cancelledAs;
    if (exchange.result)
        return IsReplyFault(exchange.result) ? Outcome::BadReply : Outcome::Failed;
    auto& response = exchange.parser.get();
    reply.status = response.result_int();
    reply.setCookies.clear();
    // Beast keeps fields of the same name next to each other, so the walk starts at the first
    // Set-Cookie and ends at the first other name.
    for (auto field = response.find(http::field::set_cookie);
         field != response.end() && field->name() == http::field::set_cookie; ++field)
        reply.setCookies.emplace_back(field->value());
    reply.body = std::move(response.body());
    return Outcome::Replied;
}

} // namespace soap_http
