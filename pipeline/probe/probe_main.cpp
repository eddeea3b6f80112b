// mosavel-probe [NAME-PREFIX]: prints "name seed digest" for every probe case (or "name seed
// error: message" when the case raised an error). The native and WebAssembly builds must
// print the same lines.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

#include "probe/probe.hpp"

int main(int argc, char** argv) {
  const char* prefix = argc > 1 ? argv[1] : "";
  for (const mosavel::probe::ProbeEntry& entry : mosavel::probe::probeEntries()) {
    if (std::strncmp(entry.name, prefix, std::strlen(prefix)) != 0) continue;
    for (std::uint32_t seed = 0; seed < entry.seeds; ++seed) {
      mosavel::probe::Digest digest;
      try {
        entry.run(seed, digest);
        std::printf("%s %" PRIu32 " %016" PRIx64 "\n", entry.name, seed, digest.value());
      } catch (const std::exception& error) {
        std::printf("%s %" PRIu32 " error: %s\n", entry.name, seed, error.what());
      }
    }
  }
  return 0;
}
