// A second process for the shared-record tests:
//   zmap_peer read NAME       read-locks the record, prints "inside", stays inside until the
//                             event "NAME.release" is set (at most ten minutes), unlocks, "left"
//   zmap_peer write NAME N    write-locks the record (1 s wait), stores N in the first data
//                             word, unlocks; prints "written" or "failed E"
//   zmap_peer value NAME      read-locks and prints the first data word
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zp2api/win32/zmap_file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  zp::ZMapFile record(1000);
  if (record.Open(argv[2]) != 0) {
    std::printf("failed open %lu\n", GetLastError());
    return 1;
  }
  if (mode == "read" || mode == "value") {
    auto* data = static_cast<uint32_t*>(record.LockToRead());
    if (data == nullptr) {
      std::printf("failed %lu\n", GetLastError());
      return 1;
    }
    if (mode == "value") {
      std::printf("value %u\n", data[0]);
    } else {
      std::printf("inside\n");
      std::fflush(stdout);
      HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (std::string(argv[2]) + ".release").c_str());
      WaitForSingleObject(release, 600000);
      CloseHandle(release);
    }
    record.UnlockToRead(data);
    std::printf("left\n");
    return 0;
  }
  if (mode == "write" && argc >= 4) {
    auto* data = static_cast<uint32_t*>(record.LockToWrite());
    if (data == nullptr) {
      std::printf("failed %lu\n", GetLastError());
      return 1;
    }
    data[0] = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    record.UnlockToWrite(data);
    std::printf("written\n");
    return 0;
  }
  return 2;
}
