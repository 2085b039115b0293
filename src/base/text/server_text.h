#pragma once

#include <string>
#include <string_view>

namespace remote_backup {

// Text that came from the server (a command's error output, an scp message,
// a disconnect message inside a libssh error), made safe to put in a record:
// it must neither drive the operator's terminal nor forge log lines.
//   - valid UTF-8 is kept, and each byte that is not part of a valid UTF-8
//     sequence becomes U+FFFD (file names in another encoding still show);
//   - line feeds and tabs are kept;
//   - every other control character (C0, DEL and the C1 range
//     U+0080-U+009F: ESC, BEL, CR among them) is written as a backslash, an
//     'x' and its code point in two lower-case hex digits: ESC is "\x1b",
//     U+009B is "\x9b". Invalid bytes never come out this way, so the form
//     always means a code point.
// Everything else, percent signs, braces and backslashes included, is
// written unchanged.
std::string readable_server_text(std::string_view bytes);

}  // namespace remote_backup
