// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Replacing a file whole or not at all.

#include <string>
#include <string_view>

// Writes `bytes` to the file named `path` (bytes as the system takes them) through a temporary
// file in the same folder, which replaces the target only after every write, the flush to disk
// and the close have succeeded. On any failure (a full disk among them) the temporary file is
// removed and an existing target is left byte for byte as it was; no new file is left behind.
// A symbolic link is followed: the file it names is replaced, the link stays. The new file keeps
// the permissions of the file it replaces, or gets those of a newly created file (0666 less the
// umask). Returns an empty string on success, or the system's description of the failure.
// Not safe against another thread changing the umask at the same time.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);
