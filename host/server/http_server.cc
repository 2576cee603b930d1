/*
 * Serves HTTP with Boost.Beast on one thread that runs the server's io context. Start listens and
 * arms an accept loop that makes one HttpSession per connection. Each session reads a head, lets
 * the service admit it, and then either hands the socket to an event stream or WebSocket, or reads
 * the body, passes the request to the service and writes its one answer, looping while keep-alive
 * holds. Sessions keep their place in the server's slot table (pending, promoted once
 * authenticated, idle between requests), and Stop counts that table as it shuts connections in two
 * rounds.
 */
#include "server/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "server/event_names.h"
#include "server/server_state.h"

namespace Tesk::DevHost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Gives "address:port" of the remote end, or "(gone)" when the socket can no longer report it, for
// instance after the peer has closed.
std::string PeerName(const beast::tcp_stream& stream) {
  beast::error_code error;
  const tcp::endpoint peer = stream.socket().remote_endpoint(error);
  if (error) return "(gone)";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// The slot is left before the socket closes, so the slot table stops counting this connection at
// once. Shutdown and close errors are ignored because the socket may already be closed.
void CloseConnection(const Server& server, SlotHolder& holder, beast::tcp_stream& stream) {
  server->slots.Remove(holder);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

namespace {

// Every write of an answer must finish within this time, or the stream's timer ends it with an
// error and the connection closes.
constexpr std::chrono::seconds kWriteTimeout{30};
// How long Linger keeps reading after it stops sending, before the connection is closed
// regardless.
constexpr std::chrono::seconds kLingerTime{2};
// After the grace period, how long the last answers have to go out.
constexpr std::chrono::seconds kFinalAnswerTime{1};
// After a failed accept (out of descriptors), before the next.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Copies the method text as sent, the undecoded target, each header field in order (repeated names
// included) and the body.
LocalRequest ToLocalRequest(const http::request<http::string_body>& message) {
  LocalRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  request.body = message.body();
  return request;
}

// Fixed fields are set first and the service's own headers are inserted after them, so they are
// added alongside rather than replacing. Statuses that carry no body (1xx, 204, 304) drop the
// body. prepare_payload then sets the length fields from whatever body remains.
http::response<http::string_body> ToMessage(LocalResponse response, unsigned version,
                                            bool keepAlive) {
  http::response<http::string_body> message{static_cast<http::status>(response.status), version};
  message.set(http::field::server, "ktx-host");
  if (!response.contentType.empty()) message.set(http::field::content_type, response.contentType);
  message.set(http::field::cache_control, "no-store");
  for (const HttpField& field : response.headers) message.insert(field.name, field.value);
  const unsigned status = response.status;
  if (status >= 200 && status != 204 && status != 304) message.body() = std::move(response.body);
  message.keep_alive(keepAlive);
  message.prepare_payload();
  return message;
}

// The event names a stream asked for: the "events" query parameter, names
// separated by ",", a resource URI (starting with "/") standing for its event
// name. Empty: every event.
std::set<std::string> RequestedEvents(std::string_view query) {
  // Splits the list at each comma, skipping empty pieces. For example "a,/x,,b" gives "a", the
  // event name of resource "/x", and "b". When no comma is left, substr with npos takes the rest
  // of the list and the loop ends.
  std::set<std::string> names;
  std::string list;
  if (!FindQueryParameter(query, "events", list)) return names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma - start);
    if (!name.empty()) names.insert(name.front() == '/' ? EventNameForResource(name) : name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// One connection's requests, one at a time (keep-alive), until it closes or
// becomes an event stream.
class HttpSession : public Stoppable, public std::enable_shared_from_this<HttpSession> {
 public:
  // The session takes ownership of the accepted socket. It lives as long as a pending handler
  // holds its shared pointer.
  HttpSession(const Server& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {}
  // Runs when the last handler lets go, so a session always leaves its slot even when no close
  // path ran.
  ~HttpSession() { server_->slots.Remove(*this); }

  void Run() {
    server_->slots.AddPending(*this);  // may close an older pending connection
    ReadHead();
  }

  // Closing the socket makes the pending read or write fail, and that handler then drops its hold
  // on the session.
  void Evict() override { CloseNow(); }

  // keepAlive_ is cleared first, so whatever request is in progress ends the connection after its
  // answer. In the first round only idle or lingering connections close and requests in progress
  // are left to finish. In the final round a handled request gets a 503, which makes the service's
  // later answer a no-op in Answer, and reads or writes still under way are cut off.
  void Shutdown(bool final) override {
    keepAlive_ = false;
    switch (state_) {
      case State::ReadingHead:
      case State::Lingering:
        return CloseNow();
      case State::Handling:
        if (final) Answer(LocalResponse::Error(503, "The host is stopping"));
        return;
      case State::ReadingBody:
      case State::Writing:
        if (final) CloseNow();
        return;
    }
  }

 private:
  enum class State { ReadingHead, ReadingBody, Handling, Writing, Lingering };

  const HttpServerOptions& Options() const { return server_->options; }

  // A Beast parser reads only one message, so each request gets a fresh one with the options'
  // limits. answered_ is reset here so that Answer accepts this request's answer.
  void ReadHead() {
    state_ = State::ReadingHead;
    answered_ = false;
    server_->slots.SetIdle(*this, true);
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(Options().headerLimit));
    parser_->body_limit(Options().bodyLimit);
    // Until a request of it is authenticated a connection has a short while
    // to send a head: idle sockets cannot hold the slots for long.
    stream_.expires_after(authenticated_ ? Options().readTimeout
                                         : std::min(Options().headTimeout, Options().readTimeout));
    // buffer_ is kept across requests, so bytes already read past the previous request are parsed
    // first.
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
  }

  // An answer to a request that cannot be read on: the connection closes.
  void AnswerReadError(const beast::error_code& error) {
    // Size limits get 413 or 431. Other errors of the HTTP parser's category get 400, except
    // end_of_stream and partial_message, which mean the client stopped sending. Those, along with
    // socket errors and time-outs, close without an answer.
    if (error == http::error::body_limit) {
      WriteAndClose(LocalResponse::Error(413, "The request body is larger than " +
                                                  std::to_string(Options().bodyLimit) + " bytes"));
    } else if (error == http::error::header_limit) {
      WriteAndClose(LocalResponse::Error(431, "The request head is too large"));
    } else if (error.category() == beast::error_code(http::error::bad_target).category() &&
               error != http::error::end_of_stream && error != http::error::partial_message) {
      WriteAndClose(LocalResponse::Error(400, "Malformed HTTP request: " + error.message()));
    } else {
      CloseNow();
    }
  }

  // Admission runs on the head alone, so the body of a refused request is never read, and a
  // refusal closes the connection.
  void OnHead(const beast::error_code& error) {
    if (error) return AnswerReadError(error);
    state_ = State::ReadingBody;
    auto& message = parser_->get();
    version_ = message.version();
    LocalRequest head = ToLocalRequest(message);
    Admission admission = server_->service.Admit(head);
    if (admission.refusal) return WriteAndClose(std::move(*admission.refusal));
    const std::string_view path = head.Path();
    if (Options().events != nullptr && admission.authenticated) {
      // A WebSocket upgrade on the WebSocket path is checked first. An event stream must be a
      // plain GET on its own path.
      const bool webSocket = websocket::is_upgrade(message) && path == Options().webSocketPath;
      const bool eventStream =
          !webSocket && message.method() == http::verb::get && path == Options().eventStreamPath;
      if (webSocket || eventStream) {
        if (server_->stopping)
          return WriteAndClose(LocalResponse::Error(503, "The host is stopping"));
        // Streams are capped separately from request slots. A request beyond the cap is refused
        // with 503 and the connection closes.
        if (server_->slots.Count(SlotKind::Stream) >= Options().maxEventStreams) {
          return WriteAndClose(LocalResponse::Error(
              503, "Too many event streams: at most " + std::to_string(Options().maxEventStreams)));
        }
        // An event stream is handed over at once, with no body read, carrying the event names from
        // its query.
        if (eventStream) return HandOver(RequestedEvents(head.Query()));
        // The upgrade request has no body; read it to its end before upgrading.
        return http::async_read(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code e, size_t) {
                                  if (e) return self->CloseNow();
                                  self->HandOver(self->parser_->release());
                                });
      }
    }
    // The first authenticated request promotes the pending slot to a request slot, and when none
    // is free the connection is refused. Admitted but unauthenticated requests stay pending, so
    // the short head timeout keeps applying to them.
    if (admission.authenticated && !authenticated_) {
      if (!server_->slots.Promote(*this)) {
        return WriteAndClose(LocalResponse::Error(
            503,
            "Too many connections: all " + std::to_string(Options().maxConnections) + " are busy"));
      }
      authenticated_ = true;
    } else if (authenticated_) {
      server_->slots.SetIdle(*this, false);
    }
    // A client that sends Expect: 100-continue waits for this interim answer before sending its
    // body. The shared pointer keeps that answer alive until the write finishes.
    const auto expect = message.find(http::field::expect);
    if (expect != message.end() && beast::iequals(expect->value(), "100-continue")) {
      auto proceed =
          std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
      http::async_write(stream_, *proceed,
                        [self = shared_from_this(), proceed](beast::error_code e, size_t) {
                          if (e) return self->CloseNow();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  // The connection becomes an event stream; this session ends.
  void HandOver(std::set<std::string> names) {
    // The slot is left before the stream moves out. The stream lives on elsewhere, and this
    // session ends once its last handler returns.
    server_->slots.Remove(*this);
    StartEventStream(server_, std::move(stream_), std::move(names));
  }
  void HandOver(http::request<http::string_body> upgrade) {
    server_->slots.Remove(*this);
    StartWebSocket(server_, std::move(stream_), std::move(upgrade));
  }

  // Body read errors are answered the same way as head errors, for example 413 for a body over the
  // limit.
  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (error) return self->AnswerReadError(error);
                       self->Dispatch();
                     });
  }

  // release moves the request out of the parser. Keep-alive survives only if it was still on, the
  // client asked for it, and the host is not stopping.
  void Dispatch() {
    const http::request<http::string_body> message = parser_->release();
    keepAlive_ = keepAlive_ && message.keep_alive() && !server_->stopping;
    const bool head = message.method() == http::verb::head;
    state_ = State::Handling;
    // With the timer off, nothing ends the connection while the service takes its time; a final
    // Shutdown answers 503 instead.
    stream_.expires_never();  // the answer may take as long as the plug-in needs
    // The responder may be called, and then destroyed, on another thread: it
    // hands its hold on the session over to the server's thread, so that the
    // session (which leaves its slot when destroyed) never ends elsewhere.
    server_->service.Handle(
        ToLocalRequest(message), [self = shared_from_this(), head](LocalResponse response) mutable {
          // A HEAD request gets the service's answer with its body removed.
          if (head) response.body.clear();
          const auto executor = self->stream_.get_executor();
          // Answer always runs on the server's thread, so session state is touched by only that
          // one thread.
          asio::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
            self->Answer(std::move(response));
          });
        });
  }

  // The one answer to the request being handled: the service's, or 503 when
  // the host stops first (also while the service's answer is held back).
  void Answer(LocalResponse response) {
    // Only one answer is written per request. A second one, such as the service's answer after a
    // final 503, or any answer once the state has left Handling, is dropped.
    if (answered_ || state_ != State::Handling) return;
    if (response.delay.count() > 0) {
      auto held = std::make_shared<LocalResponse>(std::move(response));
      // The timer's error code is ignored, so a cancelled wait still runs Answer. With its delay
      // set to zero, the rerun writes at once; for example, a 500 ms delay writes 500 ms later
      // unless answered_ was set meanwhile.
      hold_.expires_after(held->delay);
      held->delay = std::chrono::milliseconds(0);
      hold_.async_wait(
          [self = shared_from_this(), held](beast::error_code) { self->Answer(std::move(*held)); });
      return;
    }
    answered_ = true;
    if (response.cutShort) return WriteCutShort(std::move(response));
    Write(std::move(response));
  }

  // A connection with a truncated body cannot carry another request, so keep-alive is turned off.
  // Example: a 10-byte body declares Content-Length 10 and sends 5 bytes. An empty body declares 1
  // and sends none.
  void WriteCutShort(LocalResponse response) {
    state_ = State::Writing;
    keepAlive_ = false;
    http::response<http::string_body> message =
        ToMessage(std::move(response), version_, keepAlive_);
    const std::string& body = message.body();
    message.content_length(std::max<size_t>(body.size(), 1));
    std::ostringstream head;
    // The head is serialized alone with base() and joined to half the body as raw bytes, bypassing
    // Beast's body writer, which would send the whole body.
    head << message.base();
    auto bytes = std::make_shared<std::string>(head.str() + body.substr(0, body.size() / 2));
    stream_.expires_after(kWriteTimeout);
    asio::async_write(stream_, asio::buffer(*bytes),
                      [self = shared_from_this(), bytes](beast::error_code error, size_t) {
                        if (error) return self->CloseNow();
                        self->Linger();
                      });
  }

  // The message lives in a shared pointer for the whole asynchronous write. Afterwards the
  // connection reads its next request, closes at once when the host is stopping, or lingers.
  void Write(LocalResponse response) {
    state_ = State::Writing;
    auto message = std::make_shared<http::response<http::string_body>>(
        ToMessage(std::move(response), version_, keepAlive_));
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code error, size_t) {
                        if (error) return self->CloseNow();
                        if (self->keepAlive_) return self->ReadHead();
                        if (self->server_->stopping) return self->CloseNow();
                        self->Linger();
                      });
  }

  void WriteAndClose(LocalResponse response) {
    keepAlive_ = false;
    Write(std::move(response));
  }

  // After an answer that closes the connection: stop sending, and read what
  // the client still sends for a moment, so that closing does not reset the
  // connection before the client has read the answer.
  void Linger() {
    // shutdown_send signals the end of the answer to the client while reading continues. The
    // connection closes on the client's own close or when kLingerTime runs out.
    state_ = State::Lingering;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    Drain();
  }

  // Reads into discard_ and throws the bytes away until an error or the timer ends the read.
  void Drain() {
    stream_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](beast::error_code error, size_t) {
                              if (error) return self->CloseNow();
                              self->Drain();
                            });
  }

  void CloseNow() { CloseConnection(server_, *this, stream_); }

  // Fields are destroyed in reverse order, so hold_ goes before stream_, whose executor it was
  // built on.
  Server server_;
  beast::tcp_stream stream_;
  asio::steady_timer hold_{stream_.get_executor()};  // an answer held back
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  State state_ = State::ReadingHead;
  // Stays HTTP/1.1 until a head is parsed. Error answers to unreadable heads use this value.
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool authenticated_ = false;  // holds a request slot
  bool answered_ = false;
  // Scratch space for Drain. Its contents are never read.
  char discard_[4096];
};

// Each completion re-arms the accept. A cancelled accept or a closed acceptor ends the loop, which
// is how shutdown stops new connections.
void Accept(const Server& server) {
  server->acceptor.async_accept([server](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !server->acceptor.is_open()) return;
    if (error) {
      // Out of descriptors, most likely: pause rather than spin.
      server->acceptPause.expires_after(kAcceptPause);
      server->acceptPause.async_wait([server](beast::error_code e) {
        if (!e) Accept(server);
      });
      return;
    }
    // Run registers the new session in a pending slot and starts its read, which keeps it alive
    // through its handler.
    std::make_shared<HttpSession>(server, std::move(socket))->Run();
    Accept(server);
  });
}

// Tells every connection the server stops (see Stoppable).
void ShutdownConnections(const Server& server, bool final) {
  // Posted so the shutdown runs on the server's thread, between session handlers, instead of
  // racing them. The acceptor and the accept pause are stopped first, so no new session joins the
  // holders being told to shut down.
  asio::post(server->context, [server, final] {
    server->stopping = true;
    beast::error_code ignored;
    server->acceptor.close(ignored);
    server->acceptPause.cancel();
    for (SlotHolder* holder : server->slots.Holders()) {
      static_cast<Stoppable*>(holder)->Shutdown(final);
    }
  });
}

// Until no connection is left or `limit` has passed.
void AwaitConnections(const Server& server, std::chrono::milliseconds limit) {
  // Polls the slot count every 10 ms from the calling thread. It returns early once the count
  // reaches zero.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (server->slots.Total() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options, HttpService& service)
    : impl_(std::make_unique<Impl>(std::move(options), service)) {}

HttpServer::~HttpServer() { Stop(); }

// Each step runs only if the one before succeeded, and any failure closes the acceptor.
// reuse_address lets a restarted host bind a port that still has closing connections.
bool HttpServer::Start(std::string& error) {
  beast::error_code code;
  const auto address = asio::ip::make_address(impl_->options.address, code);
  if (code) {
    error = "Bad listening address " + impl_->options.address + ": " + code.message();
    return false;
  }
  const tcp::endpoint endpoint(address, impl_->options.port);
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), code);
  if (!code) acceptor.set_option(asio::socket_base::reuse_address(true), code);
  if (!code) acceptor.bind(endpoint, code);
  if (!code) acceptor.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "Cannot listen on " + impl_->options.address + ":" +
            std::to_string(impl_->options.port) + ": " + code.message();
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  // With port 0 the system chooses a free port, and this reads back the one chosen.
  impl_->port = acceptor.local_endpoint().port();
  // The accept is armed before the thread starts, so run() has work and does not return at once.
  Accept(impl_.get());
  impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
  return true;
}

uint16_t HttpServer::Port() const { return impl_->port; }

// Stop does nothing when no thread was started or after an earlier Stop. Connections first get the
// grace period to finish. Any still left get a final round and kFinalAnswerTime before the context
// is stopped and its thread joined.
void HttpServer::Stop() {
  if (!impl_->thread.joinable()) return;
  ShutdownConnections(impl_.get(), false);
  AwaitConnections(impl_.get(), impl_->options.shutdownGrace);
  if (impl_->slots.Total() > 0) {
    ShutdownConnections(impl_.get(), true);
    AwaitConnections(impl_.get(), kFinalAnswerTime);
  }
  impl_->context.stop();
  impl_->thread.join();
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace Tesk::DevHost
