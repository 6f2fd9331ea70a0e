// Throughput of the storage HTTP client and latency of service calls against the
// stand-in service on loopback: parallel 8 MiB ranged reads of one file, parallel
// 16 MiB part PUTs, and sequential small API calls; with the number of
// connections each phase opened (from the service's request log).
//
//   http_bench FAKE_SERVICE_PROGRAM [--mib 512] [--workers 16]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../tests/fake_service/harness.h"
#include "api/api_client.h"

namespace {

using namespace mireloft;
using Clock = std::chrono::steady_clock;

// Sums user and system CPU of the whole process, so a phase's figure, taken as the difference
// around it, includes every worker thread and any threads the client runs.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Counts distinct client ports in the service's log for one scope; requests sent over the same
// kept-alive connection share a port, so 64 requests over 16 connections give 16.
std::size_t connections(const fake::FakeService& svc, const std::string& scope) {
  std::set<int> ports;
  for (const auto& r : svc.log_of(scope)) ports.insert(r.remote_port);
  return ports.size();
}

// Supplies a body of n bytes of 'x' and then returns 0 to end it: with n = 10 and a 4-byte buffer,
// reads return 4, 4, 2, then 0.
class Repeat : public http::BodyReader {
 public:
  explicit Repeat(std::uint64_t n) : left_(n) {}
  Result<std::size_t, std::string> read(std::span<std::byte> buffer) override {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    std::memset(buffer.data(), 'x', n);
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: http_bench FAKE_SERVICE_PROGRAM [--mib N] [--workers N]\n");
    return 2;
  }
  std::uint64_t mib = 512;
  int workers = 16;
  // Options are taken in key/value pairs from argv[2]; unknown keys are ignored, and so is a final
  // key without a value.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--mib") mib = std::stoull(argv[i + 1]);
    if (k == "--workers") workers = std::stoi(argv[i + 1]);
  }
  fake::FakeService svc(argv[1]);
  svc.add_account("bench", "pw");
  auto client = ApiClient::create(svc.base_url());
  client->set_token(svc.token_for("bench"));
  // With the default 512 MiB the file splits into 64 ranged reads of 8 MiB.
  const std::uint64_t chunk = 8u << 20;
  const std::uint64_t size = mib << 20;
  auto file = svc.create_generated_file("bench", "big.bin", size, 1);
  auto link = client->download_link(file.id, std::nullopt);
  if (!link) {
    std::fprintf(stderr, "download link: %s\n", link.error().display_text().c_str());
    return 1;
  }

  // Ranged reads: workers take chunk numbers from a shared counter.
  svc.clear_log();
  std::atomic<std::uint64_t> next{0}, bytes{0};
  std::atomic<int> failures{0};
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      std::vector<std::byte> buf(256u << 10);
      // Workers claim chunk numbers from the shared atomic counter, so no chunk is read twice;
      // each worker stops once its claimed chunk starts at or past the end of the file.
      for (std::uint64_t c; (c = next++) * chunk < size;) {
        http::Request r;
        r.url = link->url;
        // The range end is inclusive and clipped to the file: with a 20 MiB file, chunk 2 covers
        // bytes 16 MiB through 20 MiB minus one.
        std::uint64_t first = c * chunk, last = std::min(size, first + chunk) - 1;
        r.headers.emplace_back("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
        r.timeout = std::chrono::seconds(256);
        auto resp = client->transfer().open(std::move(r));
        // Only 206 counts as success; a 200 whole-file reply is counted as a failure.
        if (!resp || resp->status() != 206) {
          ++failures;
          continue;
        }
        for (;;) {
          auto n = resp->read(buf);
          if (!n) {
            ++failures;
            break;
          }
          // A read of zero bytes marks the end of the body.
          if (*n == 0) break;
          bytes += *n;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double read_s = seconds_since(t0), read_cpu = cpu_seconds() - cpu0;
  // Derived from the bytes actually received, so failed reads lower the throughput and CPU-per-GiB
  // denominators.
  double gib = static_cast<double>(bytes.load()) / (1u << 30);
  std::printf(
      "ranged reads: %llu MiB in %.2f s = %.0f MB/s, client CPU %.2f s/GiB, %zu connections for %llu requests, "
      "%d failures\n",
      static_cast<unsigned long long>(bytes.load() >> 20), read_s, static_cast<double>(bytes.load()) / 1e6 / read_s,
      read_cpu / gib, connections(svc, "storage"), static_cast<unsigned long long>((size + chunk - 1) / chunk),
      failures.load());

  // Part PUTs of 16 MiB.
  svc.settings({{"multipart_threshold", 0}});
  const std::uint64_t part = 16u << 20;
  // Half the file size in 16 MiB parts, at least one: 512 MiB gives 16 parts, and 8 MiB gives 0,
  // raised to 1.
  const std::uint32_t parts = static_cast<std::uint32_t>(std::max<std::uint64_t>(size / part / 2, 1));
  // The declared size is exactly parts full parts, so every PUT sends the same 16 MiB.
  auto start = client->upload_start("up.bin", part * parts, std::nullopt, 1, "");
  if (!start) return 1;
  svc.clear_log();
  // Part numbers start at 1 and are claimed the same way as the read chunks.
  std::atomic<std::uint32_t> next_part{1};
  failures = 0;
  cpu0 = cpu_seconds();
  t0 = Clock::now();
  threads.clear();
  for (int w = 0; w < std::min(workers, 10); ++w) {
    threads.emplace_back([&] {
      for (std::uint32_t p; (p = next_part++) <= parts;) {
        auto url = client->upload_chunk_url(*start, p);
        if (!url) {
          ++failures;
          continue;
        }
        http::Request r;
        r.method = "PUT";
        r.url = *url;
        // Each request gets its own reader, because the reader moves into the request with it;
        // body_length gives the length up front.
        r.body_reader = std::make_unique<Repeat>(part);
        r.body_length = part;
        r.timeout = std::chrono::seconds(512);
        auto resp = client->transfer().open(std::move(r));
        if (!resp || resp->status() != 200) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  double put_s = seconds_since(t0), put_cpu = cpu_seconds() - cpu0;
  double put_gib = static_cast<double>(part * parts) / (1u << 30);
  std::printf("part PUTs: %u x 16 MiB in %.2f s = %.0f MB/s, client CPU %.2f s/GiB, %zu connections, %d failures\n",
              parts, put_s, static_cast<double>(part * parts) / 1e6 / put_s, put_cpu / put_gib,
              connections(svc, "storage"), failures.load());

  // Sequential service calls.
  svc.clear_log();
  const int calls = 500;
  t0 = Clock::now();
  // These failures add to the count left by the part PUTs, so the exit status covers both of those
  // phases.
  for (int i = 0; i < calls; ++i)
    if (!client->me()) ++failures;
  double call_s = seconds_since(t0);
  std::printf("service calls: %d x /me in %.2f s = %.2f ms each, %zu connections\n", calls, call_s,
              call_s * 1000 / calls, connections(svc, "api"));
  // Exits 0 only if no request in the last two phases failed; read failures are printed but reset
  // before the PUTs.
  return failures.load() == 0 ? 0 : 1;
}
