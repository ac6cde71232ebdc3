// SPDX-License-Identifier: Apache-2.0
// The engine's seal written whole through its spool, binary and armored,
// and armored text written in place into a file: byte for byte what the
// in-memory armor writes, at every length around the chunk and the base64
// line.
#include "frontends/envelope_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/heap.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class SpooledSealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-spool-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Seals `message`, read from memory to its end, into the file `name` of
  // the test folder: through a descriptor (written through) or by path.
  corvane_status seal(const Bytes &message, Encoding encoding,
                      bool through_descriptor, const std::string &name,
                      Spool *spool) {
    ByteSource source = ByteSource::of_memory(message.data(), message.size());
    OutputFile out(OutputMode::kShared);
    const std::string path = (dir_ / name).string();
    int fd = -1;
    if (through_descriptor) {
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    corvane_status status = seal_to_output(
        {"alice@example.org", "bob@example.org", "spooled", test::kPass, 0, 0},
        source, kLengthUnknown, encoding, out,
        {through_descriptor ? nullptr : path.c_str(), fd}, spool);
    if (status == CORVANE_OK) {
      status = out.publish();
    }
    if (fd >= 0) {
      close(fd);
    }
    return status;
  }

  fs::path dir_;
};

TEST_F(SpooledSealTest, WholeEnvelopeMatchesTheInMemoryWriters) {
  // The body's lines hold 48 bytes; the envelope is 760 bytes and the
  // message, and 760 + 8 is a multiple of 48.
  const size_t kLengths[] = {0,
                             1,
                             7,
                             8,
                             9,
                             55,
                             56,
                             57,
                             kChunkSize - 1,
                             kChunkSize,
                             kChunkSize + 1,
                             2 * kChunkSize + 8};
  for (size_t len : kLengths) {
    for (bool through : {false, true}) {
      SCOPED_TRACE(testing::Message() << len << (through ? " fd" : " path"));
      const Bytes message = test::pattern(len);
      Spool spool;
      ASSERT_EQ(seal(message, Encoding::kArmored, through, "text", &spool),
                CORVANE_OK);
      const Bytes text = test::read_file((dir_ / "text").string());
      const std::string armored(text.begin(), text.end());
      HeapBytes envelope;
      ASSERT_EQ(corvane_dearmor(armored.c_str(), envelope.out_data(),
                                envelope.out_size()),
                CORVANE_OK);
      HeapText again;
      ASSERT_EQ(
          corvane_armor(envelope.data(), envelope.size(), again.out_data()),
          CORVANE_OK);
      EXPECT_EQ(armored, std::string(again.data()));
      const Bytes binary(envelope.data(), envelope.data() + envelope.size());
      EXPECT_EQ(test::open(binary, test::kPass).message, message);

      ASSERT_EQ(seal(message, Encoding::kBinary, through, "binary", &spool),
                CORVANE_OK);
      EXPECT_EQ(
          test::open(test::read_file((dir_ / "binary").string()), test::kPass)
              .message,
          message);
    }
  }
}

// No spool can be made: a seal written through fails before its output
// gets a byte; armored text into a file needs none.
TEST_F(SpooledSealTest, MissingSpoolDirectoryWritesNothing) {
  const char *saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", (dir_ / "none").c_str(), 1);
  for (Encoding encoding : {Encoding::kArmored, Encoding::kBinary}) {
    Spool spool;
    EXPECT_EQ(seal(test::pattern(100), encoding, true, "fd", &spool),
              CORVANE_ERR_IO);
    EXPECT_TRUE(spool.failed());
    EXPECT_EQ(fs::file_size(dir_ / "fd"), 0u);
  }
  Spool unused;
  EXPECT_EQ(
      seal(test::pattern(100), Encoding::kArmored, false, "text", &unused),
      CORVANE_OK);
  EXPECT_FALSE(unused.failed());
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace corvane
