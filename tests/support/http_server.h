// A tiny HTTP/1.1 server for tests: it listens on 127.0.0.1 on a free port,
// serves canned responses by request path on a background thread, one
// connection at a time, and records every request it saw. Each response
// closes its connection. Started by the constructor, stopped by the
// destructor. Builds on Linux and on Windows (Winsock).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vq::testing {

struct CannedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Announces this length instead of the body's real size (then closes).
  std::optional<size_t> declared_length;
  // Sends no Content-Length: the body ends when the connection closes.
  bool omit_length = false;
  // Sends the body with "Transfer-Encoding: chunked" in chunks of this many
  // bytes (no Content-Length); 0 sends it plainly.
  size_t chunk_size = 0;
  // Sends the body again and again, without end, until the client hangs up.
  bool endless = false;
  // Sends the body this many bytes at a time, pausing `drip_pause` before
  // each piece; 0 sends it at once.
  size_t drip_bytes = 0;
  std::chrono::milliseconds drip_pause{0};
  // Waits this long before sending anything.
  std::chrono::milliseconds head_delay{0};
};

// A 206 answer that carries the bytes of `whole` from `from` on, as a server
// that honours "Range: bytes={from}-" sends them.
inline CannedResponse partial_content(const std::string& whole, size_t from) {
  CannedResponse response;
  response.status = 206;
  response.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                            std::to_string(whole.size() - 1) + "/" +
                                            std::to_string(whole.size())}};
  response.body = whole.substr(from);
  return response;
}

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class TestHttpServer {
 public:
  TestHttpServer() {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
#endif
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (!valid(listener_)) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0) {
      throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~TestHttpServer() {
    stop_ = true;
    thread_.join();
    close_socket(listener_);
#ifdef _WIN32
    WSACleanup();
#endif
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

  // Serves `response` for requests whose target (path and query) is `target`.
  void route(const std::string& target, CannedResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[target] = std::move(response);
  }

  // Serves the responses in turn to the requests for `target`, the last one
  // to every request after it.
  void route_in_turn(const std::string& target, std::vector<CannedResponse> responses) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.erase(target);
    turns_[target] = std::move(responses);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // A port on which nothing listens (bound, then closed again).
  static uint16_t unused_port() {
    TestHttpServer probe;
    return probe.port();
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  static bool valid(Socket s) { return s != INVALID_SOCKET; }
  static void close_socket(Socket s) { closesocket(s); }
  static constexpr int kSendFlags = 0;
#else
  using Socket = int;
  static bool valid(Socket s) { return s >= 0; }
  static void close_socket(Socket s) { close(s); }
  static constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

  static const char* reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 206:
        return "Partial Content";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      case 416:
        return "Range Not Satisfiable";
      case 500:
        return "Internal Server Error";
      default:
        return "Status";
    }
  }

  static std::string lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  void serve() {
    while (!stop_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval wait{0, 50'000};
      if (select(static_cast<int>(listener_) + 1, &readable, nullptr, nullptr, &wait) <= 0) {
        continue;
      }
      Socket client = accept(listener_, nullptr, nullptr);
      if (!valid(client)) continue;
      handle(client);
      close_socket(client);
    }
  }

  void handle(Socket client) {
#ifdef _WIN32
    DWORD timeout = 5000;
#else
    timeval timeout{5, 0};
#endif
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<size_t>(got));
      // Not HTTP (a TLS handshake, say): hang up at once.
      if (head[0] < 'A' || head[0] > 'Z') return;
    }
    RecordedRequest request;
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const size_t s1 = first.find(' ');
    const size_t s2 = first.find(' ', s1 + 1);
    request.method = first.substr(0, s1);
    request.target = first.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = line_end + 2;
    while (pos < head.size()) {
      const size_t end = head.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string line = head.substr(pos, end - pos);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        request.headers[lower(line.substr(0, colon))] = line.substr(v);
      }
      pos = end + 2;
    }
    CannedResponse response{404, {}, "no route", std::nullopt, false, 0};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      if (auto it = routes_.find(request.target); it != routes_.end()) {
        response = it->second;
      } else if (auto turn = turns_.find(request.target);
                 turn != turns_.end() && !turn->second.empty()) {
        response = turn->second.front();
        if (turn->second.size() > 1) turn->second.erase(turn->second.begin());
      }
    }
    if (!pause(response.head_delay)) return;
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      reason(response.status) + "\r\nConnection: close\r\n";
    if (response.chunk_size > 0) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (!response.omit_length) {
      out += "Content-Length: " +
             std::to_string(response.declared_length.value_or(response.body.size())) + "\r\n";
    }
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (response.chunk_size > 0) {
      static constexpr char kHex[] = "0123456789abcdef";
      for (size_t at = 0; at < response.body.size(); at += response.chunk_size) {
        const size_t n = std::min(response.chunk_size, response.body.size() - at);
        std::string size_text;
        for (size_t v = n; v > 0; v /= 16) size_text.insert(size_text.begin(), kHex[v % 16]);
        out += size_text + "\r\n" + response.body.substr(at, n) + "\r\n";
      }
      out += "0\r\n\r\n";
    } else if (response.drip_bytes == 0 && !response.endless) {
      out += response.body;
    }
    bool open = send_all(client, out);
    if (response.chunk_size == 0 && (response.drip_bytes > 0 || response.endless)) {
      const size_t piece = response.drip_bytes > 0 ? response.drip_bytes : response.body.size();
      do {
        for (size_t at = 0; open && at < response.body.size(); at += piece) {
          open = pause(response.drip_pause) &&
                 send_all(client,
                          response.body.substr(at, std::min(piece, response.body.size() - at)));
        }
      } while (open && response.endless && !response.body.empty());
    }
#ifdef _WIN32
    shutdown(client, SD_SEND);
#else
    shutdown(client, SHUT_WR);
#endif
    // Let the client read to the end before the socket goes away.
    while (recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
  }

  // False when the client stopped reading.
  bool send_all(Socket client, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      if (stop_) return false;
      const size_t chunk = std::min<size_t>(data.size() - sent, 1 << 20);
      const int n = send(client, data.data() + sent, static_cast<int>(chunk), kSendFlags);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Sleeps in short steps so that stopping the server is not held up; false
  // when it is being stopped.
  bool pause(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          end - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
    }
    return !stop_;
  }

  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::map<std::string, std::vector<CannedResponse>> turns_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace vq::testing
