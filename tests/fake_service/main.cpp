// The stand-in service program: listens on a loopback port (0: any free one),
// prints "PORT {n}" on its first line of standard output, and serves until it is
// killed or, with --exit-on-stdin-eof, until its standard input closes (so it
// ends together with the test process that started it).

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <httplib.h>

#include "service.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string host = "127.0.0.1";
  int port = 0;
  int threads = 192;
  bool exit_on_eof = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fake_service: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      port = std::stoi(next());
    } else if (arg == "--host") {
      host = next();
    } else if (arg == "--threads") {
      threads = std::stoi(next());
    } else if (arg == "--exit-on-stdin-eof") {
      exit_on_eof = true;
    } else {
      std::fprintf(stderr, "usage: fake_service [--port N] [--host ADDR] [--threads N] [--exit-on-stdin-eof]\n");
      return 2;
    }
  }

  httplib::Server server;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(20);
  server.set_read_timeout(30);
  server.set_write_timeout(30);
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(std::size_t{8} << 30);

  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "fake_service: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  fake::Service service("http://" + host + ":" + std::to_string(bound));
  auto handler = [&service](const httplib::Request& req, httplib::Response& res) { service.handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  // Request bodies of uploads arrive into one buffer of their declared size.
  server.Put(
      ".*", [&service](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
        std::string body;
        body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10), std::uint64_t{1} << 30)));
        content([&body](const char* data, std::size_t length) {
          body.append(data, length);
          return true;
        });
        const_cast<httplib::Request&>(req).body = std::move(body);
        service.handle(req, res);
      });
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  server.Options(".*", handler);

  std::printf("PORT %d\n", bound);
  std::fflush(stdout);

  if (exit_on_eof) {
    std::thread([] {
      char buf[256];
      while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      std::_Exit(0);
    }).detach();
  }
  server.listen_after_bind();
  return 0;
}
