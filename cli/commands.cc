// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <unistd.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "args.h"
#include "corvane.h"
#include "failure.h"
#include "files.h"
#include "passphrase.h"

namespace corvane::cli {
namespace {

// The most a seal takes: the cipher is fed in one call whose count is a
// signed 32-bit number.
constexpr uint64_t kMaxMessageLen = 0x7fffffff;
// No envelope, binary or armored, is larger; reading stops there.
constexpr uint64_t kMaxInputLen = uint64_t{4} << 30;
constexpr char kMagic[] = "CRVN1";
constexpr char kBeginMarker[] = "-----BEGIN CORVANE ENVELOPE-----";

// A buffer handed out by the library; `wipe` for plaintexts and keys.
class LibraryBuffer {
 public:
  explicit LibraryBuffer(bool wipe) : wipe_(wipe) {}
  LibraryBuffer(const LibraryBuffer &) = delete;
  LibraryBuffer &operator=(const LibraryBuffer &) = delete;
  ~LibraryBuffer() {
    if (bytes_ != nullptr) {
      if (wipe_) {
        explicit_bzero(bytes_, len_);
      }
      std::free(bytes_);
    }
  }
  uint8_t **out_bytes() { return &bytes_; }
  char **out_text() { return reinterpret_cast<char **>(&bytes_); }
  uint64_t *out_len() { return &len_; }
  const uint8_t *data() const { return bytes_; }
  uint64_t size() const { return len_; }
  // For text, whose length the library does not report.
  void measure_text() { len_ = std::strlen(reinterpret_cast<char *>(bytes_)); }

 private:
  uint8_t *bytes_ = nullptr;
  uint64_t len_ = 0;
  bool wipe_;
};

bool help_asked(const Args &args, const char *help) {
  if (!args.has("help")) {
    return false;
  }
  std::fputs(help, stdout);
  return true;
}

// For the commands that take no INPUT.
void refuse_arguments(const Args &args) {
  if (!args.positional().empty()) {
    usage_error("unexpected argument '" + args.positional()[0] + "'");
  }
}

std::string output_path(const Args &args) {
  const std::string *path = args.value("output");
  if (path != nullptr && path->empty()) {
    usage_error("-o needs a file name");
  }
  return path == nullptr ? "-" : *path;
}

void read_input(Input &input, WipedBuffer &out) {
  input.read_all(
      out, kMaxInputLen, kExitInvalid,
      input.name() + " is larger than 4 GiB, more than any envelope");
}

// A header text field: up to its first zero byte, never beyond the field.
std::string field_text(const char *field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The length of the control character at `i`: 1 for a C0 control or DEL,
// 2 for a C1 control in UTF-8 (C2 80 to C2 9F, such as U+009B, which some
// terminals take as the start of a command), 0 for none.
size_t control_len(const std::string &text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7f) {
    return 1;
  }
  if (c == 0xc2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9f ? 2 : 0;
  }
  return 0;
}

// Header texts come from whoever sealed the envelope: control characters
// are shown escaped so that they cannot drive the terminal.
std::string printable(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t escape = control_len(text, i);
    if (text[i] == '\\') {
      escape = 1;
    }
    if (escape == 0) {
      out += text[i];
      continue;
    }
    for (size_t k = 0; k < escape; ++k) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x",
                    static_cast<unsigned char>(text[i + k]));
      out += escaped;
    }
    i += escape - 1;
  }
  return out;
}

std::string utc_time(uint64_t seconds) {
  // 9999-12-31T23:59:59Z; later times are shown as the plain count.
  if (seconds <= 253402300799u) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char text[32];
    if (gmtime_r(&t, &tm) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) {
      return text;
    }
  }
  return std::to_string(seconds) + " seconds after 1970-01-01T00:00:00Z";
}

// Where the first armored block in `text` begins, or null.
const uint8_t *find_armor(const WipedBuffer &text) {
  return static_cast<const uint8_t *>(
      memmem(text.data(), text.size(), kBeginMarker, sizeof kBeginMarker - 1));
}

// Decodes the first armored block in `text`. The search for it starts at
// its begin marker, so zero bytes before the block do not end the text.
corvane_status dearmor_text(WipedBuffer &text, LibraryBuffer &envelope) {
  const uint8_t *marker = find_armor(text);
  const size_t start = marker == nullptr ? 0 : marker - text.data();
  text.terminate();  // may move the bytes
  return corvane_dearmor(reinterpret_cast<const char *>(text.data() + start),
                         envelope.out_bytes(), envelope.out_len());
}

// Whether `input` is taken as a binary envelope: it starts with the magic,
// and either holds no armored block or is an envelope of the length its
// header announces (so a text that merely starts with the magic and holds
// an armored block is read as text).
bool is_binary(const WipedBuffer &input) {
  if (input.size() < 5 || std::memcmp(input.data(), kMagic, 5) != 0) {
    return false;
  }
  if (find_armor(input) == nullptr) {
    return true;
  }
  if (input.size() < CORVANE_HEADER_SIZE) {
    return false;
  }
  uint32_t ciphertext_len = 0;
  std::memcpy(&ciphertext_len,
              input.data() + offsetof(corvane_envelope_header, ciphertext_len),
              sizeof ciphertext_len);
  return ciphertext_len <= input.size() - CORVANE_HEADER_SIZE;
}

bool expired(const corvane_envelope_header &header) {
  // The library's own rule: refused once the expiry second has passed.
  return header.expires_at != 0 &&
         header.expires_at < static_cast<uint64_t>(std::time(nullptr));
}

// The envelope a command works on: the input itself when it starts with the
// magic, otherwise decoded from the first armored block in the input text.
class Envelope {
 public:
  explicit Envelope(WipedBuffer &input) : decoded_(false) {
    if (is_binary(input)) {
      data_ = input.data();
      len_ = input.size();
      if (len_ < CORVANE_HEADER_SIZE) {
        fail_status(CORVANE_ERR_INVALID,
                    "the input is too short to be an envelope (" +
                        std::to_string(len_) + " bytes, at least " +
                        std::to_string(CORVANE_HEADER_SIZE) + " needed)");
      }
    } else {
      const corvane_status status = dearmor_text(input, decoded_);
      if (status == CORVANE_ERR_INVALID) {
        fail_status(status,
                    "the input is neither an envelope nor text holding a "
                    "readable armored envelope");
      }
      if (status != CORVANE_OK) {
        fail_status(status, default_words(status));
      }
      data_ = decoded_.data();
      len_ = decoded_.size();
      if (len_ < CORVANE_HEADER_SIZE || std::memcmp(data_, kMagic, 5) != 0) {
        fail_status(CORVANE_ERR_INVALID,
                    "the armored text does not hold an envelope");
      }
    }
    std::memcpy(&header_, data_, CORVANE_HEADER_SIZE);
  }

  const uint8_t *data() const { return data_; }
  uint64_t size() const { return len_; }
  const corvane_envelope_header &header() const { return header_; }
  uint64_t message_bytes_present() const { return len_ - CORVANE_HEADER_SIZE; }

 private:
  LibraryBuffer decoded_;
  const uint8_t *data_ = nullptr;
  uint64_t len_ = 0;
  corvane_envelope_header header_;
};

// ---- seal -----------------------------------------------------------------

constexpr char kSealHelp[] =
    R"(Usage: corvane seal --from SENDER --to RECIPIENT [OPTIONS] [INPUT|-]

Seals the message in INPUT (standard input for '-' or none) into an
envelope, written to standard output or to -o FILE.

  -o FILE              write the envelope to FILE (replaced only on success)
  -a, --armor          write armored text instead of the binary envelope
      --from SENDER    sender, at most 127 bytes (required)
      --to RECIPIENT   recipient, at most 127 bytes (required)
      --subject TEXT   subject, at most 255 bytes (default: empty)
      --expires HOURS  refuse opening after HOURS hours (default 0: never)
      --user-flag      set the user flag in the header
      --passphrase-file FILE  the passphrase is the first line of FILE
      --passphrase-fd N       the passphrase is the first line read from
                              descriptor N
      --no-passphrase  seal without a passphrase: anyone holding the
                       envelope can open it
  -h, --help           show this help

Without a passphrase option the passphrase is asked for twice on the
terminal, with echo off. Sender, recipient and subject are stored readable
(not encrypted) and may not hold control characters such as line breaks.
A binary envelope is not written to a terminal. Exit status: see
'corvane --help'.
)";

void check_field(const std::string &text, const char *option, size_t max_len) {
  if (text.size() > max_len) {
    usage_error(std::string(option) + " is longer than " +
                std::to_string(max_len) + " bytes");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (control_len(text, i) != 0) {
      // The texts are stored to be read by people: a control character
      // would show altered in the armor's readable lines and escaped by
      // inspect, so the recipient would not see what was typed.
      usage_error(std::string(option) +
                  " holds a control character (a line break, say)");
    }
  }
}

int run_seal(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"armor", 'a', false},
                         {"from", 0, true},
                         {"to", 0, true},
                         {"subject", 0, true},
                         {"expires", 0, true},
                         {"user-flag", 0, false},
                         {"passphrase-file", 0, true},
                         {"passphrase-fd", 0, true},
                         {"no-passphrase", 0, false}});
  if (help_asked(args, kSealHelp)) {
    return kExitOk;
  }
  const std::string *from = args.value("from");
  const std::string *to = args.value("to");
  if (from == nullptr || to == nullptr) {
    usage_error(from == nullptr ? "--from SENDER is required"
                                : "--to RECIPIENT is required");
  }
  const std::string subject = args.has("subject") ? *args.value("subject") : "";
  check_field(*from, "--from", 127);
  check_field(*to, "--to", 127);
  check_field(subject, "--subject", 255);
  uint32_t expiry_hours = 0;
  if (const std::string *hours = args.value("expires")) {
    expiry_hours =
        static_cast<uint32_t>(parse_number(*hours, "--expires", 0, UINT32_MAX));
  }
  const bool armor = args.has("armor");
  const PassphraseChoice choice = passphrase_choice(args);
  const std::string input_path = args.input();
  if (choice.source == PassphraseSource::kFd && choice.fd == 0 &&
      input_path == "-") {
    usage_error(
        "the message and the passphrase cannot both come from standard "
        "input");
  }

  Input input(input_path);
  Output output(output_path(args), armor ? Content::kText : Content::kBinary,
                false);
  output.check(input, "use -a for armored text, or -o FILE");

  Passphrase passphrase;
  switch (choice.source) {
    case PassphraseSource::kNone:
      break;
    case PassphraseSource::kFile:
    case PassphraseSource::kFd:
      read_passphrase(choice, passphrase);
      break;
    case PassphraseSource::kPrompt: {
      const char *hint =
          "use --passphrase-file FILE, --passphrase-fd N or --no-passphrase";
      prompt_passphrase("Passphrase: ", hint, passphrase);
      Passphrase again;
      prompt_passphrase("Repeat passphrase: ", hint, again);
      if (!passphrase.same_as(again)) {
        fail(kExitUsage, "the passphrases do not match");
      }
      break;
    }
  }
  if (choice.source != PassphraseSource::kNone && passphrase.size() == 0) {
    fail(kExitUsage,
         "the passphrase is empty; use --no-passphrase to seal without one");
  }
  WipedBuffer message;
  input.read_all(message, kMaxMessageLen, kExitCrypto,
                 "the message is larger than 2147483647 bytes, the most an "
                 "envelope holds");
  message.terminate();  // a valid pointer even for an empty message

  LibraryBuffer envelope(false);
  corvane_status status = corvane_seal_envelope(
      from->c_str(), to->c_str(), subject.c_str(), message.data(),
      message.size(), passphrase.c_str(), expiry_hours,
      args.has("user-flag") ? 1 : 0, envelope.out_bytes(), envelope.out_len());
  if (status != CORVANE_OK) {
    fail_status(status, default_words(status));
  }
  LibraryBuffer text(false);
  if (armor) {
    status = corvane_armor(envelope.data(), envelope.size(), text.out_text());
    if (status != CORVANE_OK) {
      fail_status(status, default_words(status));
    }
    text.measure_text();
  }
  // Warnings only for an envelope that is about to be written: a failed
  // seal prints its one line and nothing else.
  if (choice.source == PassphraseSource::kNone) {
    std::fputs(
        "corvane: warning: sealing without a passphrase: anyone holding the "
        "envelope can open it\n",
        stderr);
  } else if (passphrase.size() > Passphrase::kCountedLen) {
    std::fputs(
        "corvane: warning: only the first 256 bytes of the passphrase count\n",
        stderr);
  }
  if (armor) {
    output.write(text.data(), text.size());
  } else {
    output.write(envelope.data(), envelope.size());
  }
  output.commit();
  return kExitOk;
}

// ---- open -----------------------------------------------------------------

constexpr char kOpenHelp[] = R"(Usage: corvane open [OPTIONS] [INPUT|-]

Opens the envelope in INPUT (standard input for '-' or none) and writes the
message, exactly as sealed, to standard output or to -o FILE. INPUT is a
binary envelope (it starts with "CRVN1") or any text that holds an armored
envelope, such as a saved mail.

  -o FILE              write the message to FILE (mode 0600; replaced only
                       on success)
      --passphrase-file FILE  the passphrase is the first line of FILE
      --passphrase-fd N       the passphrase is the first line read from
                              descriptor N
      --no-passphrase  open without asking for a passphrase
  -h, --help           show this help

Without a passphrase option the passphrase is asked for on the terminal
(echo off) when the header says the envelope was sealed with one. Nothing
is written before the message has been authenticated. Exit status: see
'corvane --help'.
)";

int run_open(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"passphrase-file", 0, true},
                         {"passphrase-fd", 0, true},
                         {"no-passphrase", 0, false}});
  if (help_asked(args, kOpenHelp)) {
    return kExitOk;
  }
  const PassphraseChoice choice = passphrase_choice(args);
  const std::string input_path = args.input();
  if (choice.source == PassphraseSource::kFd && choice.fd == 0 &&
      input_path == "-") {
    usage_error(
        "the envelope and the passphrase cannot both come from standard "
        "input");
  }
  Input input(input_path);
  Output output(output_path(args), Content::kText, true);
  output.check(input, "");

  WipedBuffer text;
  read_input(input, text);
  const Envelope envelope(text);
  const corvane_envelope_header &header = envelope.header();

  Passphrase passphrase;
  if (choice.source == PassphraseSource::kFile ||
      choice.source == PassphraseSource::kFd) {
    read_passphrase(choice, passphrase);
  } else if (choice.source == PassphraseSource::kPrompt && !expired(header) &&
             (header.flags & CORVANE_FLAG_PASSPHRASE) != 0) {
    prompt_passphrase(
        "Passphrase: ", "use --passphrase-file FILE or --passphrase-fd N",
        passphrase);
  }

  LibraryBuffer message(true);
  const corvane_status status = corvane_open_envelope(
      envelope.data(), envelope.size(), passphrase.c_str(), nullptr,
      message.out_bytes(), message.out_len());
  switch (status) {
    case CORVANE_OK:
      break;
    case CORVANE_ERR_CRYPTO: {
      std::string cause = "wrong passphrase, or the envelope was altered";
      const bool sealed_with = (header.flags & CORVANE_FLAG_PASSPHRASE) != 0;
      if (sealed_with != (passphrase.size() > 0)) {
        cause += sealed_with ? " (it was sealed with a passphrase)"
                             : " (it was sealed without a passphrase)";
      }
      fail_status(status, cause);
    }
    case CORVANE_ERR_EXPIRED:
      fail_status(status,
                  "the envelope expired at " + utc_time(header.expires_at));
    case CORVANE_ERR_INVALID:
      fail_status(status, "the envelope is truncated: its header announces " +
                              std::to_string(header.ciphertext_len) +
                              " message bytes, " +
                              std::to_string(envelope.message_bytes_present()) +
                              " are present");
    default:
      fail_status(status, default_words(status));
  }
  // Authenticated: only now does any byte of the message leave the process.
  output.write(message.data(), message.size());
  output.commit();
  return kExitOk;
}

// ---- armor and dearmor ------------------------------------------------------

constexpr char kArmorHelp[] = R"(Usage: corvane armor [-o FILE] [INPUT|-]

Wraps the binary envelope in INPUT (standard input for '-' or none) as
armored text for mail, written to standard output or to -o FILE. The
readable Sender, Recipient and Subject lines are copies of the header and
are not authenticated; the header inside the encoded body is.

  -o FILE     write the text to FILE (replaced only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

// armor and dearmor: one input in, its conversion out.
template <typename Convert>
int run_conversion(CommandArgs argv, const char *help, Content content,
                   const char *terminal_hint, Convert convert) {
  const Args args(argv, {{"help", 'h', false}, {"output", 'o', true}});
  if (help_asked(args, help)) {
    return kExitOk;
  }
  Input input(args.input());
  Output output(output_path(args), content, false);
  output.check(input, terminal_hint);
  WipedBuffer in;
  read_input(input, in);
  LibraryBuffer out(false);
  convert(in, out);
  output.write(out.data(), out.size());
  output.commit();
  return kExitOk;
}

int run_armor(CommandArgs argv) {
  return run_conversion(
      argv, kArmorHelp, Content::kText, "",
      [](WipedBuffer &envelope, LibraryBuffer &text) {
        // Any 760 bytes could be wrapped; only an envelope is worth it.
        if (envelope.size() < 5 ||
            std::memcmp(envelope.data(), kMagic, 5) != 0) {
          fail_status(CORVANE_ERR_INVALID,
                      "the input is not a binary envelope (it does not start "
                      "with CRVN1)");
        }
        const corvane_status status =
            corvane_armor(envelope.data(), envelope.size(), text.out_text());
        if (status == CORVANE_ERR_INVALID) {
          fail_status(status, "the input is too short to be an envelope (" +
                                  std::to_string(envelope.size()) +
                                  " bytes, at least 760 needed)");
        }
        if (status != CORVANE_OK) {
          fail_status(status, default_words(status));
        }
        text.measure_text();
      });
}

constexpr char kDearmorHelp[] = R"(Usage: corvane dearmor [-o FILE] [INPUT|-]

Finds the first armored envelope in the text of INPUT (standard input for
'-' or none) and writes the binary envelope to standard output or to
-o FILE. A binary envelope is not written to a terminal.

  -o FILE     write the envelope to FILE (replaced only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

int run_dearmor(CommandArgs argv) {
  return run_conversion(
      argv, kDearmorHelp, Content::kBinary, "use -o FILE",
      [](WipedBuffer &text, LibraryBuffer &envelope) {
        const corvane_status status = dearmor_text(text, envelope);
        if (status == CORVANE_ERR_INVALID) {
          fail_status(status, "the input holds no readable armored envelope");
        }
        if (status != CORVANE_OK) {
          fail_status(status, default_words(status));
        }
      });
}

// ---- inspect --------------------------------------------------------------

constexpr char kInspectHelp[] = R"(Usage: corvane inspect [INPUT|-]

Shows the header of the envelope in INPUT (standard input for '-' or none;
binary, or text holding an armored envelope) without opening it: sender,
recipient, subject, when it was sealed and when it expires (UTC), whether
it has expired, its flags and the size of the message. The fields are not
authenticated until the envelope is opened.

  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

std::string flag_words(uint16_t flags) {
  std::string words;
  auto add = [&words](const std::string &word) {
    words += words.empty() ? word : ", " + word;
  };
  if (flags & CORVANE_FLAG_PASSPHRASE) {
    add("passphrase");
  }
  if (flags & CORVANE_FLAG_USER) {
    add("user flag");
  }
  const unsigned other =
      flags &
      ~static_cast<unsigned>(CORVANE_FLAG_PASSPHRASE | CORVANE_FLAG_USER);
  if (other != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "unknown bits 0x%04x", other);
    add(text);
  }
  return words.empty() ? "none" : words;
}

int run_inspect(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}});
  if (help_asked(args, kInspectHelp)) {
    return kExitOk;
  }
  Input input(args.input());
  WipedBuffer text;
  read_input(input, text);
  const Envelope envelope(text);
  const corvane_envelope_header &h = envelope.header();
  std::string message = std::to_string(h.ciphertext_len) + " bytes";
  if (envelope.message_bytes_present() < h.ciphertext_len) {
    message +=
        " (truncated: " + std::to_string(envelope.message_bytes_present()) +
        " present)";
  }
  std::printf(
      "sender:    %s\nrecipient: %s\nsubject:   %s\ncreated:   %s\n"
      "expires:   %s\nexpired:   %s\nflags:     %s\nmessage:   %s\n",
      printable(field_text(h.sender, sizeof h.sender)).c_str(),
      printable(field_text(h.recipient, sizeof h.recipient)).c_str(),
      printable(field_text(h.subject, sizeof h.subject)).c_str(),
      utc_time(h.created_at).c_str(),
      h.expires_at == 0 ? "never" : utc_time(h.expires_at).c_str(),
      expired(h) ? "yes" : "no", flag_words(h.flags).c_str(), message.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(kExitIo, "standard output could not be written");
  }
  return kExitOk;
}

// ---- keygen ---------------------------------------------------------------

constexpr char kKeygenHelp[] = R"(Usage: corvane keygen [-o FILE]

Makes a key pair and writes it as two lines of lower-case hexadecimal:

  public-key: <384 hex digits, the 192-byte public key>
  secret-key: <128 hex digits, the 64-byte secret key>

Sealing and opening do not use key pairs.

  -o FILE     write the pair to FILE, created with mode 0600 (replaced only
              on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

int run_keygen(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}, {"output", 'o', true}});
  if (help_asked(args, kKeygenHelp)) {
    return kExitOk;
  }
  refuse_arguments(args);
  Output output(output_path(args), Content::kText, true);
  uint8_t public_key[CORVANE_PUBLIC_KEY_SIZE];
  WipedBuffer secret_key;
  secret_key.reserve(CORVANE_SECRET_KEY_SIZE);
  const corvane_status status = corvane_keygen(public_key, secret_key.data());
  if (status != CORVANE_OK) {
    fail_status(status, default_words(status));
  }
  WipedBuffer text;
  auto hex_line = [&text](const char *label, const uint8_t *bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    text.append(label, std::strlen(label));
    for (size_t i = 0; i < n; ++i) {
      const char pair[2] = {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
      text.append(pair, 2);
    }
    text.append("\n", 1);
  };
  hex_line("public-key: ", public_key, CORVANE_PUBLIC_KEY_SIZE);
  hex_line("secret-key: ", secret_key.data(), CORVANE_SECRET_KEY_SIZE);
  output.write(text.data(), text.size());
  output.commit();
  return kExitOk;
}

// ---- bench ----------------------------------------------------------------

constexpr char kBenchHelp[] = R"(Usage: corvane bench [-n N]

Seals and opens a fixed 91-byte sample message N times (default 10000) and
prints the round trips per second of processor time.

  -n N        the number of round trips, 1 to 2147483647
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

int run_bench(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}, {"rounds", 'n', true}});
  if (help_asked(args, kBenchHelp)) {
    return kExitOk;
  }
  refuse_arguments(args);
  int32_t rounds = 10000;
  if (const std::string *n = args.value("rounds")) {
    rounds = static_cast<int32_t>(parse_number(*n, "-n", 1, INT32_MAX));
  }
  std::printf("%.0f round trips per second (%" PRId32 " rounds)\n",
              corvane_benchmark(rounds), rounds);
  return kExitOk;
}

constexpr Command kCommands[] = {
    {"seal", "seal", "seal a message into an envelope", run_seal},
    {"open", "open",
     "open an envelope, binary or armored, and write the message", run_open},
    {"armor", "armor", "wrap a binary envelope as armored text", run_armor},
    {"dearmor", "dearmor", "unwrap armored text into a binary envelope",
     run_dearmor},
    {"inspect", "inspect", "show an envelope's header without opening it",
     run_inspect},
    {"keygen", "make a key pair", "make a key pair", run_keygen},
    {"bench", "run the benchmark",
     "measure seal-and-open round trips per second", run_bench},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace corvane::cli
