// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Replacing a file whole or not at all.

#include <string>
#include <string_view>

// Writes `bytes` to the file named `path` (bytes as the system takes them) through a temporary
// file in the same folder, which replaces the target only after every write, the flush to disk
// and the close have succeeded. On any failure (a full disk among them) the temporary file is
// removed and an existing target is left byte for byte as it was; no new file is left behind.
//
// The target must be a regular file, a symbolic link to one, or a name that does not exist yet.
// A symbolic link is followed as the system follows one when it opens a file (its rule for
// shared folders included: in a folder that everyone may write and that has the sticky bit, such
// as /tmp, only a link owned by the user or by the folder's owner is followed; another is
// refused). The file it names is replaced and the link stays; a link that names no file yet
// creates that file. A folder, a pipe, a device or a socket is refused, and so is a file the user
// may not write ("Permission denied", as for copying over it), even where the folder would let it
// be replaced.
//
// The new file keeps the permissions of the file it replaces (and its owner and group where the
// user may give them), or gets those of a newly created file (0666 less the umask).
//
// The temporary file is hidden, named ".NAME.tarvex-XXXXXX" (NAME cut so that the name stays
// within the system's limit of 255 bytes, so any legal target name works), and locked while it is
// written. Temporary files of this user in the target's folder that no writer holds any more
// (left by a writer that was killed) are removed first.
//
// The folder is flushed to disk after the rename, so that the new name survives a power cut; when
// that flush fails (an I/O error), the save fails with the system's reason although the complete
// new file already stands under the target's name: the old file or the new one is there whole,
// but the new one may not survive a power cut.
//
// The folder's path is resolved one component at a time with the same rule for links in shared
// folders: another user's link on the way, in a sticky folder that everyone may write, is
// refused.
//
// Returns an empty string on success, or the reason of the failure in the system's words
// ("Permission denied", "No space left on device") or in plain words for the refusals above.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);

// The name of the temporary file writeFileAtomically uses beside a target named `name` (the last
// component of its path, not empty), with `suffix` in place of the random XXXXXX. Exposed for
// tests.
std::string temporaryFileName(const std::string& name, const std::string& suffix);
