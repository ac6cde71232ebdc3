/* SPDX-License-Identifier: Apache-2.0 */
/*
 * corvane.h - seal messages into self-contained encrypted envelopes.
 *
 * An envelope is a fixed 760-byte header (sender, recipient and subject in
 * readable form, sealing and expiry times, key material, nonce and tag)
 * followed by the AES-256-GCM ciphertext of the message. The first 732 header
 * bytes are authenticated together with the ciphertext.
 *
 * Every function runs to completion on the caller's thread and keeps no state
 * between calls that a caller could see; all of them may run on several
 * threads at once as long as the threads do not share out-buffers. (Each
 * thread that seals or opens keeps a batch of random bytes from RAND_bytes
 * and one cipher and one digest context, holding no key between calls; a
 * child of fork() never reuses its parent's bytes, and all of it is wiped
 * and freed when the thread ends or the library is unloaded.) The file
 * functions hold off thread cancellation until they return: a thread
 * cancelled during one finishes the call and acts on the cancellation at its
 * next cancellation point. Buffers handed back by the library come from
 * malloc() and belong to the caller, who releases them with free().
 * Out-arguments are written only when a call returns CORVANE_OK (the header
 * copy of the open functions and the secret key of corvane_keygen are the two
 * documented exceptions).
 */
#ifndef CORVANE_H
#define CORVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

/* ---- Version ------------------------------------------------------------ */

#define CORVANE_VERSION_MAJOR 1
#define CORVANE_VERSION_MINOR 0
#define CORVANE_VERSION_PATCH 0

/* ---- Status codes ------------------------------------------------------- */

/* Every function but corvane_version and corvane_benchmark returns one of
 * these. The values are fixed: compare against them, never against text
 * (corvane_status_text below gives words for messages). The status is the
 * whole answer: the library keeps no error state, and errno means nothing
 * after a call, whatever the status (the C library may have changed it on
 * the way, on success as well as on failure). */
typedef int32_t corvane_status;

#define CORVANE_OK 0
/* A file could not be opened, sized, read or written. */
#define CORVANE_ERR_IO (-1)
/* The cipher or digest failed, including a failed authentication check on
 * opening (wrong passphrase, altered envelope). */
#define CORVANE_ERR_CRYPTO (-2)
/* Key material could not be produced: the random source failed, or
 * corvane_keygen was given a missing buffer. */
#define CORVANE_ERR_KEYGEN (-3)
/* The envelope's expiry time has passed. */
#define CORVANE_ERR_EXPIRED (-4)
/* A buffer or a cipher context could not be allocated. */
#define CORVANE_ERR_NOMEM (-5)
/* A required argument is missing, an envelope is too short or has the wrong
 * magic, or armored text cannot be read. */
#define CORVANE_ERR_INVALID (-6)
/* libcrypto offers no AES-256-GCM or SHA-256 the library can use: the
 * application's OpenSSL configuration (its providers or default properties)
 * lacks one. Returned by the calls that seal or open, in place of the
 * cipher failure or wrong passphrase it would otherwise look like. */
#define CORVANE_ERR_ALGORITHM (-7)

/* ---- Sizes and flags ---------------------------------------------------- */

#define CORVANE_HEADER_SIZE 760
/* Leading header bytes authenticated as additional data: magic through
 * ephemeral_block plus the first four nonce bytes. */
#define CORVANE_AAD_SIZE 732
#define CORVANE_PUBLIC_KEY_SIZE 192
#define CORVANE_SECRET_KEY_SIZE 64

/* The magic an envelope starts with: these five ASCII bytes, then one zero
 * byte (sizeof CORVANE_MAGIC is the 6-byte field). Openers compare only the
 * five; a different magic would be a different format. */
#define CORVANE_MAGIC "CRVN1"
/* The largest message in bytes, 2^31 - 1: the cipher takes one signed
 * 32-bit length. Sealing a longer message, and opening an envelope whose
 * ciphertext_len claims more, is CORVANE_ERR_CRYPTO. */
#define CORVANE_MAX_MESSAGE_LEN 2147483647
/* Only this many leading bytes of a passphrase take part in the key: a
 * longer one is accepted, and seals and opens as its first 256 bytes. */
#define CORVANE_PASSPHRASE_COUNTED_LEN 256
/* Deprecated: the older name of CORVANE_PASSPHRASE_COUNTED_LEN, which is no
 * largest length. */
#define CORVANE_MAX_PASSPHRASE_LEN CORVANE_PASSPHRASE_COUNTED_LEN
/* The longest sender, recipient and subject the header holds, in bytes (each
 * field keeps one zero byte after its text); sealing stores a longer text
 * cut to this. */
#define CORVANE_SENDER_MAX_LEN 127
#define CORVANE_RECIPIENT_MAX_LEN 127
#define CORVANE_SUBJECT_MAX_LEN 255
/* The marker lines that open and close an armored envelope, without their
 * line ends. corvane_armor ends each with one LF; corvane_dearmor finds them
 * anywhere in a text, not only at the start of a line. */
#define CORVANE_ARMOR_BEGIN "-----BEGIN CORVANE ENVELOPE-----"
#define CORVANE_ARMOR_END "-----END CORVANE ENVELOPE-----"

/* Bits of corvane_envelope_header.flags. Informational only: the library
 * never reads them back. */
/* Sealed with a non-empty passphrase. */
#define CORVANE_FLAG_PASSPHRASE 0x0001
/* The caller's user flag was set. */
#define CORVANE_FLAG_USER 0x0002

/* ---- The header record -------------------------------------------------- */

/* The 760 header bytes of an envelope, byte for byte. Integers are
 * little-endian (the native order of the only supported platform, x86-64).
 *
 *   offset size field
 *        0    6 magic            "CRVN1" and one zero byte
 *        6    2 flags            CORVANE_FLAG_* bits
 *        8  128 sender           text, at most 127 bytes, zero-filled
 *      136  128 recipient        text, at most 127 bytes, zero-filled
 *      264  256 subject          text, at most 255 bytes, zero-filled
 *      520    8 created_at       seconds since 1970-01-01 UTC
 *      528    8 expires_at       refused after this second; 0: never
 *      536  192 ephemeral_block  key material; its first 32 bytes feed the key
 *      728   12 nonce            AES-GCM nonce
 *      740   16 tag              AES-GCM tag
 *      756    4 ciphertext_len   ciphertext bytes after the header
 */
typedef struct corvane_envelope_header {
  uint8_t magic[6];
  uint16_t flags;
  char sender[128];
  char recipient[128];
  char subject[256];
  uint64_t created_at;
  uint64_t expires_at;
  uint8_t ephemeral_block[192];
  uint8_t nonce[12];
  uint8_t tag[16];
  uint32_t ciphertext_len;
} corvane_envelope_header;

/* Layout checks that hold in C99 too: there a failed condition declares an
 * array of negative size. */
#if defined(__cplusplus)
#define CORVANE_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define CORVANE_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define CORVANE_STATIC_ASSERT(cond, name) \
  typedef char corvane_layout_check_##name[(cond) ? 1 : -1]
#endif
CORVANE_STATIC_ASSERT(sizeof(corvane_envelope_header) == CORVANE_HEADER_SIZE,
                      header_record_is_760_bytes);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, flags) == 6, flags);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, sender) == 8, sender);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, recipient) == 136,
                      recipient);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, subject) == 264,
                      subject);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, created_at) == 520,
                      created_at);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, expires_at) == 528,
                      expires_at);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, ephemeral_block) == 536,
                      ephemeral_block);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, nonce) == 728, nonce);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, tag) == 740, tag);
CORVANE_STATIC_ASSERT(offsetof(corvane_envelope_header, ciphertext_len) == 756,
                      ciphertext_len);
CORVANE_STATIC_ASSERT(sizeof(((corvane_envelope_header *)0)->sender) ==
                          CORVANE_SENDER_MAX_LEN + 1,
                      sender_max_len);
CORVANE_STATIC_ASSERT(sizeof(((corvane_envelope_header *)0)->recipient) ==
                          CORVANE_RECIPIENT_MAX_LEN + 1,
                      recipient_max_len);
CORVANE_STATIC_ASSERT(sizeof(((corvane_envelope_header *)0)->subject) ==
                          CORVANE_SUBJECT_MAX_LEN + 1,
                      subject_max_len);
#undef CORVANE_STATIC_ASSERT

/* ---- Functions ---------------------------------------------------------- */

/* A short English phrase for a status, for messages and logs: a static
 * text, never NULL, never to be freed. An unknown value gets "unknown
 * status". Usable from C99 and C++; it is not an export of the library. */
static inline const char *corvane_status_text(corvane_status status) {
  switch (status) {
    case CORVANE_OK:
      return "success";
    case CORVANE_ERR_IO:
      return "file input or output failed";
    case CORVANE_ERR_CRYPTO:
      return "wrong passphrase, altered envelope or cipher failure";
    case CORVANE_ERR_KEYGEN:
      return "the random source failed";
    case CORVANE_ERR_EXPIRED:
      return "the envelope has expired";
    case CORVANE_ERR_NOMEM:
      return "out of memory";
    case CORVANE_ERR_INVALID:
      return "invalid argument or not an envelope";
    case CORVANE_ERR_ALGORITHM:
      return "libcrypto offers no AES-256-GCM or SHA-256 (its configuration "
             "lacks them)";
    default:
      return "unknown status";
  }
}

/* Returns the static text "1.0.0-FIPS203". Every call returns the same
 * pointer; never free it. Never fails.
 *
 * The text is fixed by the format (callers compare it), as are the armor's
 * "Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)" and
 * "Multipliers: 0" lines, and it claims nothing: no key is encapsulated
 * (ML-KEM, FIPS 203, is not performed), ephemeral_block is public, and
 * nothing here is validated under FIPS. Envelopes use AES-256-GCM with a key
 * derived by one SHA-256, both from OpenSSL. */
CORVANE_API const char *corvane_version(void);

/* Makes a key pair: 64 random bytes of secret key and the 192-byte public key
 * expanded from it. Sealing and opening do not use key pairs.
 *
 * Returns CORVANE_OK, or CORVANE_ERR_KEYGEN when either pointer is null or the
 * random source fails. The secret key buffer may have been written although
 * the call failed; the public key is written only on success. */
CORVANE_API corvane_status corvane_keygen(uint8_t *public_key,
                                          uint8_t *secret_key);

/* Seals `plaintext_len` bytes of `plaintext` into a new envelope.
 *
 * `sender`, `recipient` and `subject` are stored cut to
 * CORVANE_SENDER_MAX_LEN, CORVANE_RECIPIENT_MAX_LEN and
 * CORVANE_SUBJECT_MAX_LEN bytes (127, 127 and 255). `plaintext` is required
 * even when `plaintext_len` is 0. A null or empty `passphrase` seals without
 * one: then anyone holding the envelope can open it. `expiry_hours` of 0 never
 * expires; a non-zero `user_flag` sets CORVANE_FLAG_USER.
 *
 * On success `*out_envelope` is a malloc'd buffer of `*out_envelope_len` bytes
 * (760 + plaintext_len); release it with free(). On failure neither is
 * written.
 *
 * Returns CORVANE_OK; CORVANE_ERR_INVALID for a null sender, recipient,
 * subject, plaintext or out-argument; CORVANE_ERR_CRYPTO for a plaintext of
 * 2^31 bytes or more, or when the cipher or digest fails; CORVANE_ERR_NOMEM;
 * CORVANE_ERR_KEYGEN when the random source fails; CORVANE_ERR_ALGORITHM when
 * libcrypto lacks AES-256-GCM or SHA-256. */
CORVANE_API corvane_status corvane_seal_envelope(
    const char *sender, const char *recipient, const char *subject,
    const uint8_t *plaintext, uint64_t plaintext_len, const char *passphrase,
    uint32_t expiry_hours, int32_t user_flag, uint8_t **out_envelope,
    uint64_t *out_envelope_len);

/* Opens an envelope of `envelope_len` bytes sealed with `passphrase` (null or
 * empty: none). Bytes after the ciphertext are ignored.
 *
 * If `header_out` is not null it receives a copy of the 760 header bytes once
 * the length, magic and expiry checks have passed, even if the call then
 * fails (wrong passphrase, truncated ciphertext, no memory).
 *
 * On success `*out_plaintext` is a malloc'd buffer holding the
 * `*out_plaintext_len` message bytes followed by one zero byte that is not
 * counted; release it with free(). On failure neither is written, and no
 * unauthenticated byte is ever handed out.
 *
 * Returns CORVANE_OK; CORVANE_ERR_INVALID for a null `envelope`,
 * `out_plaintext` or `out_plaintext_len`, an envelope shorter than 760 bytes
 * or than its ciphertext, or the wrong magic; CORVANE_ERR_EXPIRED once the
 * expiry time has passed; CORVANE_ERR_CRYPTO for a wrong passphrase, an
 * altered envelope, a ciphertext_len of 2^31 or more, or a failing cipher or
 * digest; CORVANE_ERR_NOMEM; CORVANE_ERR_ALGORITHM when libcrypto lacks
 * AES-256-GCM or SHA-256. */
CORVANE_API corvane_status corvane_open_envelope(
    const uint8_t *envelope, uint64_t envelope_len, const char *passphrase,
    corvane_envelope_header *header_out, uint8_t **out_plaintext,
    uint64_t *out_plaintext_len);

/* Wraps an envelope of at least 760 bytes as armored text: marker lines,
 * readable Sender, Recipient and Subject lines (copies of the header texts,
 * not authenticated), the base64 of the whole envelope in lines of 64
 * characters and an end marker, each line ending in one LF. In the readable
 * lines each control byte (C0 with CR, LF and tab, and DEL), each byte of a
 * UTF-8 C1 control (C2 80 to C2 9F), each byte 0x80 to 0x9F that is no part
 * of a valid UTF-8 character, each byte of a bidirectional control (U+061C,
 * U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and every fifth dash
 * in a row is written as one space, so that no text can add a line, spell a
 * marker, drive a terminal or show reordered; the body keeps the exact
 * bytes.
 *
 * On success `*out_text` is a malloc'd zero-terminated text; release it with
 * free(). On failure it is not written.
 *
 * Returns CORVANE_OK; CORVANE_ERR_INVALID for a null argument or an envelope
 * shorter than 760 bytes; CORVANE_ERR_NOMEM. */
CORVANE_API corvane_status corvane_armor(const uint8_t *envelope,
                                         uint64_t envelope_len,
                                         char **out_text);

/* Finds an armored envelope anywhere in `text` (a whole mail, say; LF or
 * CR LF line ends) and decodes it: the block runs from the first begin marker
 * to the first end marker, so a text that quotes an end marker before the
 * block is refused. The body starts after the first empty line of the block,
 * or where it has none after the first line that is empty once a leading
 * run of spaces, tabs and '>' and a trailing run of spaces, tabs and CRs are
 * removed (a block indented, quoted in a reply or with blanks at its line
 * ends); every byte in it that is no base64 character is dropped. The text
 * is read only a little beyond its first end marker, so that finding each
 * block of a long text in turn costs no more than one pass over it. The
 * envelope itself is not checked here: corvane_open_envelope does that.
 *
 * On success `*out_envelope` is a malloc'd buffer of `*out_envelope_len`
 * bytes; release it with free(). On failure neither is written.
 *
 * Returns CORVANE_OK; CORVANE_ERR_INVALID for a null argument or text without
 * a readable armored block; CORVANE_ERR_NOMEM when any buffer cannot be
 * allocated, decoding included. */
CORVANE_API corvane_status corvane_dearmor(const char *text,
                                           uint8_t **out_envelope,
                                           uint64_t *out_envelope_len);

/* Seals the whole content of the file `input_path` and writes the envelope to
 * `output_path`. The arguments otherwise mean what they mean for
 * corvane_seal_envelope. The file is read, sealed and written in chunks of
 * 1 MiB, in constant memory.
 *
 * The output: when `output_path` leads (through symbolic links, followed by
 * the kernel with its own checks) to a device, a named pipe, a terminal or a
 * socket, or through a link of /proc that stands for an open file
 * (/dev/stdout, /dev/fd/N, /proc/self/fd/N) to a regular file, the envelope
 * is made whole in memory and written through (such a regular file is
 * truncated just before the write). Any other `output_path` gets a new
 * regular file, mode 0666 less the umask, written beside it (unnamed where
 * the file system allows, else under a short temporary name) and renamed
 * over the name `output_path` itself only after every write, the fsync and
 * the close succeeded; the directory is then synced. A symbolic link at
 * that name is replaced, never the file it points to; an existing file the
 * caller may not open for writing is refused. On failure nothing at
 * `output_path` has changed and no temporary file is left.
 *
 * Returns CORVANE_OK; CORVANE_ERR_IO when the input is null, is no regular
 * file (a directory, a named pipe) or cannot be opened, sized or fully read,
 * or the output cannot be created, written, synced or put in place (also
 * when only the directory sync after the rename fails);
 * CORVANE_ERR_CRYPTO for an input larger than CORVANE_MAX_MESSAGE_LEN,
 * refused by its size before it is read; CORVANE_ERR_NOMEM; and whatever
 * corvane_seal_envelope returns (a null text is noticed only after the first
 * chunk of the input has been read). Statuses come in the order of reading,
 * then sealing, then writing: a failing output is reported last. */
CORVANE_API corvane_status corvane_seal_file(
    const char *sender, const char *recipient, const char *subject,
    const char *input_path, const char *passphrase, uint32_t expiry_hours,
    int32_t user_flag, const char *output_path);

/* Opens the binary envelope file `input_path` (armored text is refused) and
 * writes the message to `output_path`, or, when that is null or empty, to
 * standard output followed by one LF. `header_out` behaves as for
 * corvane_open_envelope.
 *
 * No byte of the message reaches anything before its tag has verified. A
 * file output is chosen as for corvane_seal_file: a new regular file, mode
 * 0600 less the umask (whatever the umask, no group or other bits), gets the
 * plaintext chunk by chunk (in constant memory) and is put in place only
 * after the tag verified and the file was synced; on any failure nothing at
 * `output_path` has changed. Standard output, a device, a named pipe, a
 * terminal or a file reached through a link of /proc such as /dev/stdout
 * cannot take a byte back, so there the message is written only after it
 * verified: up to 64 MiB it is opened whole in memory (as many bytes as it
 * has); a larger one is checked once while its ciphertext is copied to a
 * private unnamed file in $TMPDIR (/tmp when unset; mode 0600, never given
 * a name, so nothing of it outlives the process), then opened again from
 * that copy a chunk at a time, in constant memory. Where no such file can be
 * made, it is opened whole in memory as before. The
 * plaintext goes out with write(2): no stdio buffer keeps a copy (standard
 * output's stdio buffer is flushed first, so what the caller printed before
 * comes first).
 *
 * Returns CORVANE_OK; CORVANE_ERR_IO when the input is null, is no regular
 * file (a directory, a named pipe) or cannot be opened, sized or fully read,
 * or the output cannot be created, written, synced or put in place;
 * CORVANE_ERR_INVALID for a file shorter than 760 bytes or shorter than its
 * header says; CORVANE_ERR_NOMEM; and whatever corvane_open_envelope returns.
 * Statuses come in the order of reading, then opening, then writing: a
 * failing output is reported only when the envelope opened. */
CORVANE_API corvane_status
corvane_open_file(const char *input_path, const char *passphrase,
                  const char *output_path, corvane_envelope_header *header_out);

/* Seals and opens a fixed 91-byte sample message `iterations` times (10000
 * when `iterations` is 0 or below) and returns the round trips per second of
 * processor time. The processor clock counts the whole process. */
CORVANE_API double corvane_benchmark(int32_t iterations);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CORVANE_H */
