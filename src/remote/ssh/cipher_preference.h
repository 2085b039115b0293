#pragma once

namespace remote_backup {

// The cipher list to offer the server, fastest first for this CPU, or
// nullptr to keep libssh's default order. With AES and carry-less multiply
// instructions AES-GCM costs both ends less CPU than chacha20-poly1305, which
// libssh (like OpenSSH) offers first for CPUs without them. The list holds
// only ciphers libssh enables by default, so every server that accepts the
// default order accepts this one.
const char* ciphers_fastest_first();

}  // namespace remote_backup
