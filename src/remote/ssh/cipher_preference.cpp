#include "remote/ssh/cipher_preference.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace remote_backup {
namespace {

// libssh's default list (with OpenSSL), the two AES-GCM ciphers moved first.
constexpr const char* k_aes_gcm_first =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes256-ctr,aes192-ctr,aes128-ctr";

// Asks the CPU itself, as OpenSSL does when it picks its AES code (CPUID's
// AES and PCLMULQDQ bits, the hardware capabilities on ARM): the same
// answer, without linking the crypto library into the program or reading
// /proc.
bool cpu_has_aes_gcm_instructions() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
#elif defined(__aarch64__)
  const unsigned long capabilities = getauxval(AT_HWCAP);
  return (capabilities & HWCAP_AES) != 0 && (capabilities & HWCAP_PMULL) != 0;
#else
  return false;
#endif
}

}  // namespace

const char* ciphers_fastest_first() {
  static const bool aes_gcm_is_fast = cpu_has_aes_gcm_instructions();
  return aes_gcm_is_fast ? k_aes_gcm_first : nullptr;
}

}  // namespace remote_backup
