// SPDX-License-Identifier: GPL-3.0-or-later
#include "names.h"

#include "arguments.h"
#include "input.h"

#include <cctype>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes names fit for one-line terminal output and examines output folders through calls that
// report errors in a code. printable() walks the text once, asks printableSequence() about bytes
// from 0x80 up, and sends what it rejects to appendEscaped(). The folder functions share no state
// with it; messages are built raw and escaped by whoever prints them.
void appendEscaped(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    // The high half comes first: 0x1B gives digits 1 and 11, written \x1B.
    out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
}

// The length of the valid UTF-8 sequence of a code point from U+00A0 on that starts at text[i],
// or 0 when none does (a stray or truncated byte, an overlong form, a surrogate, a C1 control).
size_t printableSequence(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
    unsigned long code = 0;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length - 1 bytes past i.
    if (i + length > text.size())
        return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives 0xE9, so
    // the length 2 is returned.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Indexed by sequence length, to catch overlong forms: E0 80 80 decodes to 0, below 0x800, and
    // is refused.
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code < 0xA0)
        return 0;
    return length;
}

} // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (const size_t n = c >= 0x80 ? printableSequence(text, i) : 0) {
            out.append(text, i, n);
            i += n;
        } else {
            // Just one byte is escaped before scanning resumes, so valid text after a broken
            // sequence survives.
            appendEscaped(out, c);
            ++i;
        }
    }
    return out;
}

fs::path canonicalTarget(const fs::path& target, std::error_code& error) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path canonical = fs::weakly_canonical(folder, error);
    if (error)
        return {};
    // The last component is not resolved, so a target that is itself a link keeps its own name.
    return canonical / target.filename();
}

void requireOutputFolder(const std::string& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // A missing folder is recognised by its type, whatever `error` holds; other errors wait for
    // the final test and its system message.
    if (status.type() == fs::file_type::not_found || (!error && !fs::is_directory(status)))
        throw UsageError{"-o needs an existing folder: " + folder};
    // A folder without search permission cannot take a file; neither can one whose path is
    // unknown because the working folder was removed.
    if (!error && faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0)
        error = std::error_code(errno, std::generic_category());
    // Called just for its error; the path itself is dropped.
    if (!error)
        (void)fs::weakly_canonical(folder, error);
    if (error)
        throw UsageError{"-o " + folder + ": " + error.message()};
}

std::string saveFailureMessage(const std::string& input, const std::string& target,
                               const std::string& reason) {
    std::string sentence = reason;
    if (!sentence.empty()) {
        // The cast matters because toupper is undefined for negative char values.
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        const char last = sentence.back();
        if (last != '.' && last != '!' && last != '?')
            sentence += '.';
    }
    return fileMessage(input, "File couldn't be saved to " + target + ". " + sentence);
}
