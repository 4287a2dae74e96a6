// libmicrohttpd glue: request collection, limits, CORS, dispatch and logging.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>

#include "common/ascii_lower.h"
#include "common/loopback.h"
#include "common/percent_decode.h"
#include "http/cors.h"
#include "http/multipart.h"

namespace docsvc {

namespace {

using Clock = std::chrono::steady_clock;

bool split_path(std::string_view path, std::vector<std::string>* segments) {
  segments->clear();
  if (path.empty() || path[0] != '/') return false;
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    // "+" stays "+": it is not a space in a path.
    std::optional<std::string> decoded =
        selvaro::percent_decode(path.substr(pos, slash - pos), selvaro::BrokenEscape::refuse);
    if (!decoded) return false;
    segments->push_back(std::move(*decoded));
    pos = slash + 1;
  }
  return true;
}

// MHD hands the URL still encoded when this callback leaves it alone, so
// that "%2F" inside a key is not taken for a path separator.
size_t keep_url_encoded(void*, MHD_Connection*, char* s) { return std::strlen(s); }

// Header lines as the Request keeps them, with their count and size, and
// what makes the request's framing ambiguous.
struct HeaderCollector {
  std::map<std::string, std::string>* headers = nullptr;
  std::size_t count = 0;
  std::size_t bytes = 0;
  std::vector<std::string> content_lengths;
  bool transfer_encoding = false;
  bool control_bytes = false;
  bool bad_name = false;  // a name that is not a token: "Content-Length : 0" has one
  std::size_t host_lines = 0;
  // Where each line's name starts and its value ends, in the order received.
  std::vector<std::pair<const char*, const char*>> lines;
};

// A header holding a NUL or another control byte (tab aside) is read
// differently by different readers: a NUL ends the C string libmicrohttpd
// hands out, so "selvaro://localhost\0..." would pass for the page's origin.
bool has_control_byte(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// RFC 9110 token characters, the only ones a header name may hold.
bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
                          std::size_t value_size) {
  auto* collector = static_cast<HeaderCollector*>(cls);
  if (!value) value_size = 0;
  const std::string text(value ? value : "", value_size);
  const std::string name = selvaro::ascii_lower(std::string_view(key, key_size));
  ++collector->count;
  collector->bytes += key_size + value_size + 4;  // ": " and CRLF
  if (has_control_byte(key, key_size) || has_control_byte(text.data(), text.size())) collector->control_bytes = true;
  if (value) collector->lines.emplace_back(key, value + value_size);
  if (!is_token(std::string_view(key, key_size))) collector->bad_name = true;
  if (name == "host") ++collector->host_lines;
  if (name == "content-length") collector->content_lengths.push_back(text);
  if (name == "transfer-encoding") collector->transfer_encoding = true;
  auto [it, inserted] = collector->headers->emplace(name, text);
  if (!inserted) it->second += ", " + text;
  return MHD_YES;
}

// libmicrohttpd cuts a value at a NUL and says nothing: its names and
// values point into the request's own bytes, where it has put a NUL for the
// colon and one for each line end (CR and LF, or a bare LF). A value that
// really ends at its line end is followed by at most those two before the
// next line's name, and by a second NUL (the LF, or the blank line that
// ends the head) after the last line. Anything else is what followed a NUL
// inside the line. This is how libmicrohttpd 0.9 keeps a request's head
// (the raw-socket tests in hostile_input_test pin it); an obsolete folded
// header line, which it joins elsewhere, is refused the same way.
bool hides_bytes_after_nul(const HeaderCollector& headers) {
  for (std::size_t i = 0; i < headers.lines.size(); ++i) {
    const char* value_end = headers.lines[i].second;
    if (i + 1 < headers.lines.size()) {
      const std::ptrdiff_t gap = headers.lines[i + 1].first - value_end;
      if (gap != 1 && gap != 2) return true;
    } else if (value_end[1] != '\0') {
      return true;
    }
  }
  return false;
}

// Why the request's own framing cannot be trusted, or empty. Two readers
// of such a request (a proxy and this server, or libmicrohttpd and this
// layer) may see its body end in different places, and the bytes after one
// of them run as a request of their own; only closing the connection
// after the answer is safe.
std::string framing_fault(const HeaderCollector& headers) {
  if (headers.control_bytes || hides_bytes_after_nul(headers))
    return "Yêu cầu không hợp lệ: phần đầu (header) chứa ký tự điều khiển.";
  // Another reader may take such a line for the header it nearly names, or
  // drop it: the request means different things to each.
  if (headers.bad_name) return "Yêu cầu không hợp lệ: phần đầu (header) có dòng sai cú pháp.";
  if (headers.host_lines > 1) return "Yêu cầu không hợp lệ: có nhiều hơn một dòng Host.";
  for (const std::string& length : headers.content_lengths)
    if (length != headers.content_lengths.front())
      return "Yêu cầu không hợp lệ: có hai độ dài nội dung (Content-Length) khác nhau.";
  if (headers.transfer_encoding && !headers.content_lengths.empty())
    return "Yêu cầu không hợp lệ: có cả Content-Length và Transfer-Encoding.";
  return {};
}

MHD_Result count_query_bytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<std::size_t*>(cls) += std::strlen(key) + (value ? std::strlen(value) + 1 : 0) + 1;
  return MHD_YES;
}

struct Exchange {
  Request request;
  Clock::time_point started = Clock::now();
  std::size_t max_body = 0;
  MemoryLease memory;
  std::size_t memory_per_body_byte = 0;
  std::size_t body_reserved = 0;  // body bytes the lease already covers
  int refusal_status = 0;  // set when the request is refused; its body is discarded
  std::string refusal_message;
  bool answer_before_body = false;  // the refusal goes out unread, and the connection closes
};

// What the server keeps for one connection.
struct ConnectionContext {
  ConnectionGuard::Handle guard;
  bool other_account = false;  // a loopback client of another uid, or of none
};

ConnectionContext* connection_context(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ConnectionContext*>(info->socket_context) : nullptr;
}

ConnectionGuard::Handle* guard_handle(MHD_Connection* connection) {
  ConnectionContext* context = connection_context(connection);
  return context ? &context->guard : nullptr;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (!address) return text;
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

bool has_header(const Response& response, std::string_view name) {
  for (const auto& header : response.headers)
    if (selvaro::ascii_lower(header.first) == name) return true;
  return false;
}

void free_body(void* body) { delete static_cast<std::string*>(body); }

}  // namespace

struct HttpServer::Impl {
  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url,
                               const char* method, const char* /*version*/,
                               const char* upload_data, size_t* upload_data_size,
                               void** con_cls) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*con_cls);
    ConnectionGuard::Handle* tracked = guard_handle(connection);
    if (!exchange) {
      if (tracked) server->guard_.headers_complete(*tracked);
      exchange = new Exchange;
      *con_cls = exchange;
      admit(server, connection, url, method, *exchange);
      if (exchange->refusal_status && (exchange->answer_before_body || expects_continue(exchange->request))) {
        // Only a client waiting for "100 Continue" can take the answer
        // before its body: any other is already sending, and closing on
        // unread data resets the connection before the answer is read.
        // Its body is drained and dropped below instead, unless where it
        // ends is unclear or its sender is not to be served at all.
        return finish(server, connection, *exchange, tracked);
      }
      return MHD_YES;
    }

    if (*upload_data_size != 0) {
      // libmicrohttpd takes no answer while a body is still arriving, so a
      // refused body is read and dropped, and the answer goes out at its
      // end; a client that keeps sending past the deadline is cut off.
      bool late = Clock::now() - exchange->started >
                  std::chrono::seconds(server->config_.limits.request_deadline_seconds);
      if (exchange->refusal_status) {
        *upload_data_size = 0;
        return late ? MHD_NO : MHD_YES;
      }
      std::string& body = exchange->request.body;
      if (body.size() + *upload_data_size > exchange->max_body) {
        refuse_too_large(*exchange);
      } else if (late) {
        refuse(*exchange, 408, "Yêu cầu gửi quá chậm, dịch vụ đã ngừng nhận. Vui lòng thử lại.");
      } else if (!cover_body(*exchange, body.size() + *upload_data_size)) {
        refuse(*exchange, 503, kBusyMessage);
      } else {
        body.append(upload_data, *upload_data_size);
      }
      *upload_data_size = 0;
      return MHD_YES;
    }
    return finish(server, connection, *exchange, tracked);
  }

  // The checks that need only the request line and headers; a refusal is
  // answered once the body (if any) is drained.
  static void admit(HttpServer* server, MHD_Connection* connection, const char* url,
                    const char* method, Exchange& exchange) {
    const ServerLimits& limits = server->config_.limits;
    Request& r = exchange.request;
    r.method = method;
    r.path = url;
    HeaderCollector headers;
    headers.headers = &r.headers;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect_header, &headers);
    std::size_t url_bytes = r.path.size();
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, count_query_bytes, &url_bytes);
    exchange.max_body = limits.default_max_body;
    RouteOptions route;
    if (split_path(r.path, &r.segments)) {
      Router::Match m = server->router_.find(r.method, r.segments);
      route = m.options;
      if (m.options.max_body) exchange.max_body = m.options.max_body;
    }
    exchange.memory.attach(&server->budget_);
    exchange.memory_per_body_byte = route.memory_per_body_byte;
    r.memory = &exchange.memory;

    if (const ConnectionContext* context = connection_context(connection); context && context->other_account) {
      refuse(exchange, 403,
             "Dịch vụ văn bản này chỉ phục vụ chương trình của tài khoản đã khởi động nó; yêu cầu từ một tài "
             "khoản khác trên máy bị từ chối.");
      exchange.answer_before_body = true;
      return;
    }
    if (url_bytes > limits.max_url_bytes) {
      refuse(exchange, 414, "Địa chỉ yêu cầu quá dài (tối đa " + std::to_string(limits.max_url_bytes >> 10) +
                                " KB).");
      return;
    }
    if (headers.bytes > limits.max_header_bytes || headers.count > limits.max_header_count) {
      refuse(exchange, 431, "Phần đầu (header) của yêu cầu quá lớn (tối đa " +
                                std::to_string(limits.max_header_bytes >> 10) + " KB và " +
                                std::to_string(limits.max_header_count) + " dòng).");
      return;
    }
    if (std::string fault = framing_fault(headers); !fault.empty()) {
      refuse(exchange, 400, std::move(fault));
      exchange.answer_before_body = true;
      return;
    }
    if (const std::string* host = r.header("host")) {
      switch (server->hosts_.check(*host, server->bound_port_)) {
        case HostCheck::Verdict::served:
          break;
        case HostCheck::Verdict::other:
          refuse(exchange, 421, "Yêu cầu gửi tới một tên máy chủ mà dịch vụ văn bản không phục vụ.");
          return;
        case HostCheck::Verdict::malformed:
          refuse(exchange, 400, "Yêu cầu không hợp lệ: tên máy chủ (Host) sai cú pháp.");
          exchange.answer_before_body = true;
          return;
      }
    }
    std::size_t declared = 0;
    if (const std::string* length = r.header("content-length")) {
      char* end = nullptr;
      unsigned long long n = std::strtoull(length->c_str(), &end, 10);
      if (end && *end == '\0') {
        if (n > exchange.max_body) {
          refuse_too_large(exchange);
          return;
        }
        declared = static_cast<std::size_t>(n);
      }
    }
    if (!exchange.memory.grow(route.working_memory) || !cover_body(exchange, declared)) {
      refuse(exchange, 503, kBusyMessage);
      return;
    }
    r.body.reserve(declared);
  }

  // Makes the lease cover a body of `size` bytes; a body of unknown length
  // is covered a megabyte at a time.
  static bool cover_body(Exchange& exchange, std::size_t size) {
    if (size <= exchange.body_reserved) return true;
    std::size_t target = size;
    if (exchange.body_reserved)
      target = std::max(size, std::min(exchange.body_reserved + (1u << 20), exchange.max_body));
    if (!exchange.memory.grow((target - exchange.body_reserved) * exchange.memory_per_body_byte)) return false;
    exchange.body_reserved = target;
    return true;
  }

  static MHD_Result finish(HttpServer* server, MHD_Connection* connection, Exchange& exchange,
                           ConnectionGuard::Handle* tracked) {
    if (tracked) server->guard_.working(*tracked);
    Response response = answer(server, exchange);
    MHD_Result queued = queue(server, connection, exchange, std::move(response));
    if (tracked) server->guard_.sending(*tracked);
    return queued;
  }

  static bool expects_continue(const Request& request) {
    const std::string* expect = request.header("expect");
    return expect && selvaro::ascii_lower(*expect) == "100-continue";
  }

  static void refuse(Exchange& exchange, int status, std::string message) {
    exchange.refusal_status = status;
    exchange.refusal_message = std::move(message);
    exchange.request.body.clear();
    exchange.request.body.shrink_to_fit();
  }

  static void refuse_too_large(Exchange& exchange) {
    refuse(exchange, 413, "Dữ liệu gửi lên quá lớn (tối đa " + std::to_string(exchange.max_body >> 20) + " MB).");
  }

  static MHD_Result queue(HttpServer* server, MHD_Connection* connection, Exchange& exchange,
                          Response response) {
    // The answer's bytes go to libmicrohttpd as they are, without a copy.
    auto* body = new std::string(std::move(response.body));
    MHD_Response* mhd = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), free_body, body);
    if (!mhd) {
      delete body;
      return MHD_NO;
    }
    if (!response.content_type.empty())
      MHD_add_response_header(mhd, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    for (const auto& [name, value] : response.headers)
      MHD_add_response_header(mhd, name.c_str(), value.c_str());
    // Answers are per case and per user: no cache keeps them, unless a
    // route says otherwise.
    if (!has_header(response, "cache-control")) MHD_add_response_header(mhd, "Cache-Control", "no-store");
    if (exchange.refusal_status) MHD_add_response_header(mhd, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), mhd);
    MHD_destroy_response(mhd);
    if (queued == MHD_YES && server->config_.log_requests) log_line(exchange, response.status, body->size());
    return queued;
  }

  static void log_line(const Exchange& exchange, int status, std::size_t size) {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - exchange.started);
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string* origin = exchange.request.header("origin");
    // The path is cut: a refused 60 KB URL is not worth a 60 KB log line.
    std::string path = exchange.request.path.substr(0, 200);
    std::fprintf(stderr, "%s %s %s %d %zu %.1fms%s%s\n", stamp, exchange.request.method.c_str(), path.c_str(),
                 status, size, elapsed.count() / 1000.0, origin ? " origin=" : "",
                 origin ? origin->substr(0, 200).c_str() : "");
  }

  static Response answer(HttpServer* server, Exchange& exchange);
  static Response dispatch(HttpServer* server, Request& request);

  static void on_completed(void* cls, MHD_Connection* connection, void** con_cls,
                           MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*con_cls);
    *con_cls = nullptr;
    if (ConnectionGuard::Handle* tracked = guard_handle(connection))
      static_cast<HttpServer*>(cls)->guard_.request_done(*tracked);
  }

  static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                            MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      if (!fd) return;
      // The owner is looked up once, before any request: a client that
      // is there now shows its own uid; one that has already closed shows
      // no live owner (a time-wait entry reads uid 0, root's), and one
      // that cannot be found counts as another account too.
      bool other_account = false;
      if (server->check_peer_account_) {
        std::optional<uid_t> owner = selvaro::live_peer_uid(fd->connect_fd, server->config_.socket_lookup);
        other_account = !owner || *owner != geteuid();
      }
      *socket_context = new ConnectionContext{
          server->guard_.opened(fd->connect_fd, address_text(peer ? peer->client_addr : nullptr)), other_account};
    } else if (auto* context = static_cast<ConnectionContext*>(*socket_context)) {
      server->guard_.closed(context->guard);
      delete context;
      *socket_context = nullptr;
    }
  }
};

HttpServer::HttpServer(ServerConfig config, const Router& router)
    : config_(std::move(config)),
      router_(router),
      guard_(ConnectionRules{config_.limits.connection_limit, config_.limits.per_address_limit,
                             std::chrono::seconds(config_.limits.header_deadline_seconds),
                             std::chrono::seconds(config_.limits.request_deadline_seconds)}),
      budget_(config_.limits.memory_budget),
      hosts_(config_.host, config_.allowed_hosts),
      check_peer_account_(config_.own_account_only && selvaro::is_loopback_host(config_.host)) {}

HttpServer::~HttpServer() { stop(); }

Response HttpServer::Impl::answer(HttpServer* server, Exchange& exchange) {
  CorsPolicy cors(server->config_.allowed_origins);
  Request& request = exchange.request;
  Response response;
  if (exchange.refusal_status) {
    response = Response::error(exchange.refusal_status, exchange.refusal_message);
  } else if (!split_path(request.path, &request.segments)) {
    response = Response::error(400, "Địa chỉ yêu cầu không hợp lệ.");
  } else if (CorsPolicy::is_preflight(request)) {
    return cors.preflight(request);
  } else if (!cors.may_send(request)) {
    response = Response::error(403, "Nguồn gọi không được phép truy cập dịch vụ văn bản.");
  } else {
    response = dispatch(server, request);
  }
  cors.decorate(request, response);
  return response;
}

Response HttpServer::Impl::dispatch(HttpServer* server, Request& request) {
  if (const std::string* type = request.header("content-type")) {
    std::string boundary = multipart_boundary(*type);
    if (!boundary.empty()) {
      auto parts = parse_multipart(request.body, boundary);
      if (!parts) return Response::from_error(parts.error());
      request.parts = std::move(parts.value());
    }
  }
  try {
    return server->router_.dispatch(request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "internal error on %s %s: %s\n", request.method.c_str(),
                 request.path.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "internal error on %s %s\n", request.method.c_str(), request.path.c_str());
  }
  return Response::error(500, "Lỗi nội bộ của dịch vụ văn bản. Vui lòng thử lại sau.");
}

Status HttpServer::start() {
  if (daemon_) return done();
  sockaddr_storage address{};
  socklen_t address_size = 0;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  // poll, not select: select() cannot watch a descriptor past FD_SETSIZE
  // (1024), fewer than the connection limit. Not epoll either: in this
  // libmicrohttpd's epoll loop a client that half-closes its side right
  // after its request is not seen to go, and holds the connection until
  // the idle timeout; poll sees it at once, and each thread polls only its
  // share of the connections.
  flags |= MHD_USE_POLL;
  if (config_.host.find(':') != std::string::npos) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(config_.port);
    if (inet_pton(AF_INET6, config_.host.c_str(), &a6->sin6_addr) != 1)
      return invalid("Địa chỉ lắng nghe không hợp lệ: " + config_.host);
    address_size = sizeof(sockaddr_in6);
    flags |= MHD_USE_IPv6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(config_.port);
    if (inet_pton(AF_INET, config_.host.c_str(), &a4->sin_addr) != 1)
      return invalid("Địa chỉ lắng nghe không hợp lệ: " + config_.host);
    address_size = sizeof(sockaddr_in);
  }
  (void)address_size;
  bool tls = !config_.tls_cert_pem.empty() && !config_.tls_key_pem.empty();
  if (tls) flags |= MHD_USE_TLS;
  unsigned threads = config_.limits.threads ? config_.limits.threads
                                            : std::max(1u, std::thread::hardware_concurrency());

  // libmicrohttpd answers with an HTML page of its own, which the page
  // cannot read, when a request's head does not fit the connection's
  // memory; with this much room the limits above are reached first and
  // answered here. The memory is mapped, not committed, until used.
  const std::size_t connection_memory =
      std::max<std::size_t>(512u << 10, 4 * (config_.limits.max_header_bytes + config_.limits.max_url_bytes));
  MHD_OptionItem options[] = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      // The guard keeps to connection_limit; libmicrohttpd shares its own
      // limit among its threads (limit / threads each), so it gets room
      // for an uneven spread of the clients over them.
      {MHD_OPTION_CONNECTION_LIMIT, 2 * config_.limits.connection_limit, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, config_.limits.idle_timeout_seconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connection_memory), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&keep_url_encoded), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::on_completed), this},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::on_connection), this},
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0,
       const_cast<char*>(config_.tls_cert_pem.c_str())},
      {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0,
       const_cast<char*>(config_.tls_key_pem.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  daemon_ = MHD_start_daemon(flags, config_.port, nullptr, nullptr, &Impl::on_request, this,
                             MHD_OPTION_ARRAY, options, MHD_OPTION_END);
  if (!daemon_)
    return internal("Không khởi động được dịch vụ văn bản trên " + config_.host + ":" +
                    std::to_string(config_.port) + " (cổng đang bận hoặc không được phép).");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  bound_port_ = info ? info->port : config_.port;
  stopping_ = false;
  housekeeper_ = std::thread([this] { housekeeping(); });
  return done();
}

void HttpServer::housekeeping() {
  std::unique_lock lock(housekeeping_mutex_);
  while (!housekeeping_wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
    guard_.enforce_deadlines(ConnectionGuard::Clock::now());
    budget_.trim_when_quiet();
  }
}

void HttpServer::stop() {
  if (!daemon_) return;
  {
    std::lock_guard lock(housekeeping_mutex_);
    stopping_ = true;
  }
  housekeeping_wake_.notify_all();
  if (housekeeper_.joinable()) housekeeper_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace docsvc
