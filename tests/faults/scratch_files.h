// SPDX-License-Identifier: Apache-2.0
// A scratch directory with the input files of the file functions, made once
// before any fault is injected (building a path allocates), and their output.
#ifndef CORVANE_TESTS_FAULTS_SCRATCH_FILES_H_
#define CORVANE_TESTS_FAULTS_SCRATCH_FILES_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/envelope_fixture.h"

namespace corvane::test {

struct ScratchFiles {
  std::string dir;
  std::string message_path, envelope_path, output_path;

  ScratchFiles(const Bytes &message, const Bytes &envelope) {
    char name[] = "/tmp/corvane-faults-XXXXXX";
    dir = mkdtemp(name);
    message_path = dir + "/message";
    envelope_path = dir + "/envelope";
    output_path = dir + "/output";
    write(message_path, message);
    write(envelope_path, envelope);
  }
  ScratchFiles(const ScratchFiles &) = delete;
  ScratchFiles &operator=(const ScratchFiles &) = delete;
  ~ScratchFiles() { std::filesystem::remove_all(dir); }

  static void write(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The output file's bytes, and whether there is one; removes it.
  Bytes take_output(bool *exists) const {
    std::ifstream in(output_path, std::ios::binary);
    *exists = static_cast<bool>(in);
    Bytes bytes(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(output_path);
    return bytes;
  }
};

}  // namespace corvane::test

#endif  // CORVANE_TESTS_FAULTS_SCRATCH_FILES_H_
