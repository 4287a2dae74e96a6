// libmicrohttpd glue: request collection, limits, CORS, dispatch and logging.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "common/ascii_lower.h"
#include "http/cors.h"
#include "http/multipart.h"

namespace docsvc {

namespace {

using Clock = std::chrono::steady_clock;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one path segment; "+" stays "+" (it is not a space in a path).
bool uri_decode(std::string_view in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool split_path(std::string_view path, std::vector<std::string>* segments) {
  segments->clear();
  if (path.empty() || path[0] != '/') return false;
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string decoded;
    if (!uri_decode(path.substr(pos, slash - pos), &decoded)) return false;
    segments->push_back(std::move(decoded));
    pos = slash + 1;
  }
  return true;
}

// MHD hands the URL still encoded when this callback leaves it alone, so
// that "%2F" inside a key is not taken for a path separator.
size_t keep_url_encoded(void*, MHD_Connection*, char* s) { return std::strlen(s); }

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  auto [it, inserted] = headers->emplace(selvaro::ascii_lower(key), value ? value : "");
  if (!inserted) it->second += ", " + std::string(value ? value : "");
  return MHD_YES;
}

struct Exchange {
  Request request;
  Clock::time_point started = Clock::now();
  std::size_t max_body = 0;
  int refusal_status = 0;  // set when the body is refused; the rest is discarded
  std::string refusal_message;
};

}  // namespace

struct HttpServer::Impl {
  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url,
                               const char* method, const char* /*version*/,
                               const char* upload_data, size_t* upload_data_size,
                               void** con_cls) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*con_cls);
    if (!exchange) {
      exchange = new Exchange;
      *con_cls = exchange;
      Request& r = exchange->request;
      r.method = method;
      r.path = url;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &r.headers);
      exchange->max_body = server->config_.limits.default_max_body;
      if (split_path(r.path, &r.segments)) {
        Router::Match m = server->router_.find(r.method, r.segments);
        if (m.options.max_body) exchange->max_body = m.options.max_body;
      }
      if (const std::string* length = r.header("content-length")) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (end && *end == '\0' && n > exchange->max_body) {
          refuse_too_large(*exchange);
          // Only a client waiting for "100 Continue" can take the answer
          // before its body: any other is already sending, and closing on
          // unread data resets the connection before the answer is read.
          // Its body is drained and dropped below instead.
          if (expects_continue(r)) {
            Response response = answer(server, *exchange);
            return queue(server, connection, *exchange, response);
          }
        }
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
      if (exchange->request.body.size() + *upload_data_size > exchange->max_body) {
        refuse_too_large(*exchange);
      } else if (late) {
        exchange->refusal_status = 408;
        exchange->refusal_message = "Yêu cầu gửi quá chậm, dịch vụ đã ngừng nhận. Vui lòng thử lại.";
        exchange->request.body.clear();
      } else {
        exchange->request.body.append(upload_data, *upload_data_size);
      }
      *upload_data_size = 0;
      return MHD_YES;
    }

    Response response = answer(server, *exchange);
    return queue(server, connection, *exchange, response);
  }

  static bool expects_continue(const Request& request) {
    const std::string* expect = request.header("expect");
    return expect && selvaro::ascii_lower(*expect) == "100-continue";
  }

  static void refuse_too_large(Exchange& exchange) {
    exchange.refusal_status = 413;
    exchange.refusal_message = "Dữ liệu gửi lên quá lớn (tối đa " +
                               std::to_string(exchange.max_body >> 20) + " MB).";
    exchange.request.body.clear();
    exchange.request.body.shrink_to_fit();
  }

  static MHD_Result queue(HttpServer* server, MHD_Connection* connection, Exchange& exchange,
                          const Response& response) {
    MHD_Response* mhd = MHD_create_response_from_buffer(
        response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!mhd) return MHD_NO;
    if (!response.content_type.empty())
      MHD_add_response_header(mhd, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    for (const auto& [name, value] : response.headers)
      MHD_add_response_header(mhd, name.c_str(), value.c_str());
    MHD_add_response_header(mhd, "Cache-Control", "no-store");
    if (exchange.refusal_status) MHD_add_response_header(mhd, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), mhd);
    MHD_destroy_response(mhd);
    if (queued == MHD_YES && server->config_.log_requests) log_line(exchange, response);
    return queued;
  }

  static void log_line(const Exchange& exchange, const Response& response) {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - exchange.started);
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string* origin = exchange.request.header("origin");
    std::fprintf(stderr, "%s %s %s %d %zu %.1fms%s%s\n", stamp, exchange.request.method.c_str(),
                 exchange.request.path.c_str(), response.status, response.body.size(),
                 elapsed.count() / 1000.0, origin ? " origin=" : "", origin ? origin->c_str() : "");
  }

  static Response answer(HttpServer* server, Exchange& exchange);
  static Response dispatch(HttpServer* server, Request& request);

  static void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*con_cls);
    *con_cls = nullptr;
  }
};

HttpServer::HttpServer(ServerConfig config, const Router& router)
    : config_(std::move(config)), router_(router) {}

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
#ifdef MHD_USE_EPOLL
  flags |= MHD_USE_EPOLL;
#endif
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

  MHD_OptionItem options[] = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_CONNECTION_LIMIT, config_.limits.connection_limit, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, config_.limits.per_ip_connection_limit, nullptr},  // 0: none
      {MHD_OPTION_CONNECTION_TIMEOUT, config_.limits.idle_timeout_seconds, nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&keep_url_encoded), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::on_completed), nullptr},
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
  return done();
}

void HttpServer::stop() {
  if (!daemon_) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace docsvc
