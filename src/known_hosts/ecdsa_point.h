#pragma once

#include <libssh/libssh.h>

#include <string_view>

namespace remote_backup {

// The curve an ECDSA key of `type` names in its blob ("nistp256", ...);
// empty for a type that is not ECDSA.
std::string_view curve_name_of(ssh_keytypes_e type);

// The checks OpenSSH makes of the public point of an ECDSA key of `type`:
// on the curve, not at infinity, coordinates neither small nor above the
// order. OpenSSH also
// checks that the point has the group's order, which every point of these
// curves other than infinity has (their cofactor is 1): left out, as it
// would cost a scalar multiplication for each line of the file.
bool is_valid_ecdsa_point(ssh_keytypes_e type, std::string_view octets);

}  // namespace remote_backup
