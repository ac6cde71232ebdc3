// SPDX-License-Identifier: Apache-2.0
// seal_file and open_file of 256 MiB beside the plain way of doing the same
// job by hand: read the whole file, seal or open it in memory, write the
// whole result. Ours streams in chunks and syncs its output before putting it
// in place; the floor does neither, which costs nothing on the tmpfs the
// files go to by default. Each reports the memory it added at its peak
// (peak_MiB). All files live in one temporary directory that is removed when
// the run ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvane.h"
#include "floors.h"
#include "frontends/benchmark_sample.h"
#include "suite.h"

namespace corvane::bench {
namespace {

constexpr size_t kFileLen = size_t{256} << 20;

// Reads the whole file at `path` into a fresh malloc'd buffer.
uint8_t *read_whole(const std::string &path, size_t *len) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st;
  uint8_t *buf = nullptr;
  if (::fstat(fd, &st) == 0) {
    *len = static_cast<size_t>(st.st_size);
    buf = static_cast<uint8_t *>(std::malloc(*len == 0 ? 1 : *len));
  }
  size_t done = 0;
  while (buf != nullptr && done < *len) {
    const ssize_t got = ::read(fd, buf + done, *len - done);
    if (got <= 0) {
      std::free(buf);
      buf = nullptr;
    } else {
      done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return buf;
}

// Creates or truncates `path` and writes `len` bytes to it.
bool write_whole(const std::string &path, const uint8_t *data, size_t len) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  size_t done = 0;
  while (done < len) {
    const ssize_t put = ::write(fd, data + done, len - done);
    if (put <= 0) {
      break;
    }
    done += static_cast<size_t>(put);
  }
  return ::close(fd) == 0 && done == len;
}

// Where the files go: $TMPDIR if set; else /dev/shm when it has room for
// them, since on a disk the writeback of earlier runs' 256 MiB outputs lands
// at random on either side of a comparison; else /tmp.
std::string workspace_parent() {
  const char *tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') {
    return tmp;
  }
  struct statvfs shm;
  constexpr uint64_t kRoom = uint64_t{1} << 30;
  if (::statvfs("/dev/shm", &shm) == 0 &&
      uint64_t{shm.f_bavail} * shm.f_frsize >= kRoom &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return "/tmp";
}

// The temporary directory with a 256 MiB message file and its envelope file;
// removed, with everything the benchmarks wrote, at exit.
class Workspace {
 public:
  Workspace() {
    std::string templ = workspace_parent() + "/corvane_bench.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      return;
    }
    dir_ = templ;
    const Bytes message = pattern_bytes(kFileLen);
    uint8_t *envelope = nullptr;
    uint64_t envelope_len = 0;
    ok_ = write_whole(message_path(), message.data(), message.size()) &&
          corvane_seal_envelope(
              kSampleSender, kSampleRecipient, kSampleSubject, message.data(),
              message.size(), kSamplePassphrase, kSampleExpiryHours,
              kSampleUserFlag, &envelope, &envelope_len) == CORVANE_OK &&
          write_whole(envelope_path(), envelope, envelope_len);
    std::free(envelope);
  }
  ~Workspace() {
    if (dir_.empty()) {
      return;
    }
    for (const std::string &p :
         {message_path(), envelope_path(), output_path()}) {
      ::unlink(p.c_str());
    }
    ::rmdir(dir_.c_str());
  }

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string message_path() const { return dir_ + "/message"; }
  [[nodiscard]] std::string envelope_path() const {
    return dir_ + "/message.crvn";
  }
  [[nodiscard]] std::string output_path() const { return dir_ + "/output"; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// One workspace for all four benchmarks, made when the first one runs.
const Workspace &workspace() {
  static const Workspace ws;
  return ws;
}

// The process's resident memory in KiB, as /proc/self/status shows it under
// `field` (VmRSS now, VmHWM the peak); -1 when unknown.
long resident_kib(const char *field) {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) {
    return -1;
  }
  char line[256];
  long kib = -1;
  const size_t field_len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, field_len) == 0 && line[field_len] == ':') {
      kib = std::strtol(line + field_len + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

// Sets the peak back to the memory resident now (Linux 4.0 and later).
bool reset_peak_memory() {
  std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) {
    return false;
  }
  const bool reset = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && reset;
}

// Runs `step(workspace)` once per iteration; a false result ends the
// benchmark with `what` as its error.
template <typename Step>
void run_steps(benchmark::State &state, const char *what, Step step) {
  const Workspace &ws = workspace();
  if (!ws.ok()) {
    state.SkipWithError("cannot prepare the message and envelope files");
    return;
  }
  const bool peak_known = reset_peak_memory();
  const long before_kib = resident_kib("VmRSS");
  for (auto _ : state) {
    if (!step(ws)) {
      state.SkipWithError(what);
      break;
    }
  }
  const long peak_kib = resident_kib("VmHWM");
  if (peak_known && before_kib >= 0 && peak_kib >= before_kib) {
    state.counters["peak_MiB"] =
        static_cast<double>(peak_kib - before_kib) / 1024.0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileLen));
}

// The same job by hand: read all of `in`, turn it into a new buffer with
// `transform` (our in-memory seal or open), write all of that to `out`.
template <typename Transform>
bool by_hand(const std::string &in, const std::string &out,
             Transform transform) {
  size_t len = 0;
  uint8_t *input = read_whole(in, &len);
  if (input == nullptr) {
    return false;
  }
  uint8_t *output = nullptr;
  uint64_t output_len = 0;
  const corvane_status status = transform(input, len, &output, &output_len);
  std::free(input);
  const bool ok = status == CORVANE_OK && write_whole(out, output, output_len);
  std::free(output);
  return ok;
}

void our_seal_file(benchmark::State &state) {
  run_steps(state, "corvane_seal_file failed", [](const Workspace &ws) {
    return corvane_seal_file(kSampleSender, kSampleRecipient, kSampleSubject,
                             ws.message_path().c_str(), kSamplePassphrase,
                             kSampleExpiryHours, kSampleUserFlag,
                             ws.output_path().c_str()) == CORVANE_OK;
  });
}

void floor_seal_file(benchmark::State &state) {
  run_steps(state, "read, seal or write failed", [](const Workspace &ws) {
    return by_hand(
        ws.message_path(), ws.output_path(),
        [](const uint8_t *in, size_t len, uint8_t **out, uint64_t *out_len) {
          return corvane_seal_envelope(kSampleSender, kSampleRecipient,
                                       kSampleSubject, in, len,
                                       kSamplePassphrase, kSampleExpiryHours,
                                       kSampleUserFlag, out, out_len);
        });
  });
}

void our_open_file(benchmark::State &state) {
  run_steps(state, "corvane_open_file failed", [](const Workspace &ws) {
    return corvane_open_file(ws.envelope_path().c_str(), kSamplePassphrase,
                             ws.output_path().c_str(), nullptr) == CORVANE_OK;
  });
}

void floor_open_file(benchmark::State &state) {
  run_steps(state, "read, open or write failed", [](const Workspace &ws) {
    return by_hand(
        ws.envelope_path(), ws.output_path(),
        [](const uint8_t *in, size_t len, uint8_t **out, uint64_t *out_len) {
          return corvane_open_envelope(in, len, kSamplePassphrase, nullptr, out,
                                       out_len);
        });
  });
}

}  // namespace

void register_file_benchmarks() {
  struct Case {
    const char *name;
    void (*run)(benchmark::State &);
  };
  for (const Case &c : {Case{"seal_file_256MiB/ours", our_seal_file},
                        Case{"seal_file_256MiB/floor", floor_seal_file},
                        Case{"open_file_256MiB/ours", our_open_file},
                        Case{"open_file_256MiB/floor", floor_open_file}}) {
    measured(benchmark::RegisterBenchmark(c.name, c.run))
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace corvane::bench
