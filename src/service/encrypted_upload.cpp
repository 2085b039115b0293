#include "service/encrypted_upload.h"

#include <openssl/evp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "service/child_program.h"

namespace remote_backup {
namespace {

// Large enough that a pipe's round trip costs nothing, small beside the
// programs' own buffers.
constexpr std::size_t k_block = 256 << 10;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct RunningHash {
  std::string type;
  DigestContext context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// rclone's names of the hashes libcrypto computes.
const EVP_MD* digest_named(const std::string& type) {
  if (type == "md5") return EVP_md5();
  if (type == "sha1") return EVP_sha1();
  if (type == "sha256") return EVP_sha256();
  return nullptr;
}

std::vector<RunningHash> hashes_for(const std::vector<std::string>& hash_types) {
  std::vector<RunningHash> hashes;
  for (const std::string& type : hash_types) {
    const EVP_MD* digest = digest_named(type);
    if (digest == nullptr) continue;
    RunningHash hash{type};
    if (!hash.context || EVP_DigestInit_ex(hash.context.get(), digest, nullptr) != 1)
      throw OffsiteError("empreinte " + type + " indisponible");
    hashes.push_back(std::move(hash));
  }
  return hashes;
}

std::string hexadecimal(const unsigned char* bytes, unsigned int length) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int index = 0; index < length; ++index) {
    text += k_digits[bytes[index] >> 4];
    text += k_digits[bytes[index] & 15];
  }
  return text;
}

// SIGPIPE ignored while the upload program's input is written: a program
// that died makes the write fail (EPIPE) rather than kill the runner.
class IgnoredBrokenPipe {
 public:
  IgnoredBrokenPipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  ~IgnoredBrokenPipe() { std::signal(SIGPIPE, previous_); }
  IgnoredBrokenPipe(const IgnoredBrokenPipe&) = delete;
  IgnoredBrokenPipe& operator=(const IgnoredBrokenPipe&) = delete;

 private:
  void (*previous_)(int) = SIG_DFL;
};

bool write_all(int fd, const char* data, std::size_t size, int stop_fd) {
  while (size > 0) {
    wait_until_ready(fd, POLLOUT, stop_fd);
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

ObjectFacts upload_encrypted(int archive_fd, const std::string& recipients_file,
                             const std::vector<std::string>& upload_command, const std::vector<std::string>& hash_types,
                             int stop_fd) {
  std::vector<RunningHash> hashes = hashes_for(hash_types);
  IgnoredBrokenPipe ignored;
  Pipe to_upload;
  ChildProgram upload(upload_command, to_upload.read_end(), -1);
  to_upload.close_read_end();
  Pipe encrypted;
  ChildProgram age({"age", "--encrypt", "-R", recipients_file}, archive_fd, encrypted.write_end());
  encrypted.close_write_end();

  ObjectFacts sent;
  std::unique_ptr<char[]> block(new char[k_block]);
  std::string failure;
  for (;;) {
    wait_until_ready(encrypted.read_end(), POLLIN, stop_fd);
    const ssize_t got = ::read(encrypted.read_end(), block.get(), k_block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = std::string("lecture de la sortie d'age : ") + std::strerror(errno);
    if (got <= 0) break;
    for (RunningHash& hash : hashes) EVP_DigestUpdate(hash.context.get(), block.get(), static_cast<std::size_t>(got));
    if (!write_all(to_upload.write_end(), block.get(), static_cast<std::size_t>(got), stop_fd)) {
      failure = "rclone a cessé de lire l'archive chiffrée";
      break;
    }
    sent.size += static_cast<std::uint64_t>(got);
  }
  encrypted.close_read_end();  // age, if still writing, ends at its next write
  const std::string age_end = age.wait();
  // Stopped before its input ends: an upload cut short is never stored as
  // if it were whole (not even under the partial name).
  if (!age_end.empty() || !failure.empty()) upload.stop();
  to_upload.close_write_end();
  const std::string upload_end = upload.wait();
  // rclone gone first leaves age to die of its closed pipe: rclone's end is
  // the reason then.
  if (!failure.empty())
    throw OffsiteError(failure + (upload_end.empty() ? "" : " : envoi par rclone échoué (" + upload_end + ")"));
  if (!age_end.empty()) throw OffsiteError("chiffrement par age échoué (" + age_end + ")");
  if (!upload_end.empty()) throw OffsiteError("envoi par rclone échoué (" + upload_end + ")");
  for (RunningHash& hash : hashes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.context.get(), digest, &length);
    sent.hashes[hash.type] = hexadecimal(digest, length);
  }
  return sent;
}

}  // namespace remote_backup
