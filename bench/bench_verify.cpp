// Verify's hashing throughput beside the two-worker `openssl sha256` limit on
// the same object files (both read from the page cache).
//
//   bench_verify          about 256 MB of objects
//   bench_verify --full   about 1 GB

#include <cstdio>
#include <string>

#include "engine/verify_compact.h"
#include "engine_bench_support.h"
#include "repository/object_hash.h"
#include "repository/paths.h"

using namespace razirov;
using namespace razirov::bench;

namespace {

// Objects of mixed sizes (4 KiB to 4 MiB), each named by its digest.
uint64_t GenerateObjects(const std::string& dataFolder, uint64_t targetBytes) {
  Generator generator(7);
  uint64_t total = 0;
  for (int i = 0; total < targetBytes; ++i) {
    const size_t size =
        i % 10 == 0 ? (1u << 20) + generator.Below(3u << 20) : 4096 + generator.Below(128 * 1024);
    const std::string bytes = generator.Bytes(size);
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    std::string digest;
    hash.Finish(digest);
    WriteBytes(ObjectPath(dataFolder, digest), bytes);
    total += size;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const bool full = HasFlag(argc, argv, "--full");
  ScratchFolder scratch("verify");
  BackupDefinition definition;
  definition.repositoryPath = scratch.path();
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  const uint64_t bytes = GenerateObjects(dataFolder, full ? (1ull << 30) : (256ull << 20));
  const std::string objects = dataFolder + "/objects";

  VerifyReport report;
  VerifyRepository(definition, report);  // warms the page cache
  const double verify = BestSeconds(3, {}, [&] { VerifyRepository(definition, report); });
  const int count = report.hashed;
  const int half = (count + 1) / 2;
  const double openssl = BestSeconds(3, {}, [&] {
    RunShell("find " + Quoted(objects) + " -type f -print0 | xargs -0 -P2 -n " +
             std::to_string(half) + " openssl sha256 > /dev/null");
  });

  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("objects: %d, %.0f MB, valid %d\n", count, megabytes, report.valid);
  std::printf("VerifyRepository:        %7.3f s  %8.1f MB/s\n", verify, megabytes / verify);
  std::printf("openssl sha256, 2 procs: %7.3f s  %8.1f MB/s\n", openssl, megabytes / openssl);
  std::printf("ratio (verify / openssl): %.2f\n", openssl / verify);
  return report.valid == count ? 0 : 1;
}
