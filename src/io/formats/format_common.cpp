// SPDX-License-Identifier: GPL-3.0-or-later
#include "format_common.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::string readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RecordingError(std::string("cannot be opened: ") + std::strerror(errno));
    std::string bytes;
    try {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw RecordingError("is a folder, not a recording");
        }
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            bytes.reserve(static_cast<size_t>(st.st_size));
        const size_t chunk = size_t(1) << 20;
        while (true) {
            const size_t old = bytes.size();
            bytes.resize(old + chunk);
            ssize_t got = 0;
            do
                got = ::read(fd, bytes.data() + old, chunk);
            while (got < 0 && errno == EINTR);
            if (got < 0) {
                const int error = errno;
                ::close(fd);
                throw RecordingError(std::string("cannot be read: ") + std::strerror(error));
            }
            bytes.resize(old + static_cast<size_t>(got));
            if (got == 0)
                break;
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw RecordingError("does not fit in memory");
    }
    ::close(fd);
    return bytes;
}

std::string listChannels(const std::vector<std::string>& names) {
    const size_t shown = names.size() > 30 ? 30 : names.size();
    std::string out;
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            out += ", ";
        out += names[i].empty() ? std::to_string(i + 1) : names[i];
    }
    if (shown < names.size())
        out += ", ... (" + std::to_string(names.size()) + " in all)";
    return out;
}

std::string plural(size_t n, const std::string& noun) {
    std::string out = std::to_string(n) + " ";
    if (n == 1 && !noun.empty() && noun.back() == 's')
        return out + noun.substr(0, noun.size() - 1);
    return out + noun;
}

size_t chooseChannel(const std::string& choice, const ChannelList& list) {
    const size_t n = list.names.size();
    const std::string what = list.fileWords + " with " + plural(n, list.kind);
    if (choice.empty()) {
        if (n == 1)
            return 0;
        if (n == 0)
            throw RecordingError("this is " + list.fileWords + " with no " + list.kind);
        throw RecordingError("this is " + what + "; choose one with " + list.option + ": " +
                             listChannels(list.names));
    }
    const bool digits = choice.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        size_t k = 0;
        const auto [end, ec] = std::from_chars(choice.data(), choice.data() + choice.size(), k);
        if (ec == std::errc() && end == choice.data() + choice.size() && k >= 1 && k <= n)
            return k - 1;
        throw RecordingError("there is no " + list.kind.substr(0, list.kind.size() - 1) + " " +
                             choice + ": this is " + what + " (" + listChannels(list.names) +
                             "); " + list.option + " takes a name or a number from 1 to " +
                             std::to_string(n));
    }
    for (size_t i = 0; i < n; ++i)
        if (list.names[i] == choice)
            return i;
    const std::string wanted = trimmed(choice);
    size_t found = n;
    for (size_t i = 0; i < n; ++i)
        if (equalIgnoringCase(trimmed(list.names[i]), wanted)) {
            if (found != n)
                throw RecordingError("two " + list.kind + " are named '" + choice +
                                     "'; choose one by number with " + list.option + ": " +
                                     listChannels(list.names));
            found = i;
        }
    if (found != n)
        return found;
    throw RecordingError("there is no " + list.kind.substr(0, list.kind.size() - 1) + " named '" +
                         choice + "': this is " + what + ": " + listChannels(list.names));
}

bool parseDecimal(std::string_view field, bool decimalComma, double& value) {
    if (field.empty())
        return false;
    // The grammar is checked here, so that from_chars never sees infinity, NaN or hexadecimal.
    char buffer[128];
    if (field.size() >= sizeof buffer)
        return false;
    size_t n = 0, i = 0;
    bool negative = false;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        ++i;
    }
    bool digitsSeen = false, pointSeen = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            digitsSeen = true;
            buffer[n++] = c;
        } else if (!pointSeen && (c == '.' || (decimalComma && c == ','))) {
            pointSeen = true;
            buffer[n++] = '.';
        } else {
            break;
        }
    }
    if (!digitsSeen)
        return false;
    if (i < field.size()) {
        if (field[i] != 'e' && field[i] != 'E')
            return false;
        buffer[n++] = 'e';
        ++i;
        if (i < field.size() && (field[i] == '+' || field[i] == '-'))
            buffer[n++] = field[i++];
        if (i == field.size())
            return false;
        for (; i < field.size(); ++i) {
            if (field[i] < '0' || field[i] > '9')
                return false;
            buffer[n++] = field[i];
        }
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, v);
    if (end != buffer + n)
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow the way strtod does, in the C locale.
        buffer[n] = '\0';
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        errno = 0;
        v = strtod_l(buffer, nullptr, c);
        freelocale(c);
        if (std::isinf(v))
            return false;
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

std::string formatShortest(double value, bool decimalComma) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    if (decimalComma)
        for (char& c : out)
            if (c == '.')
                c = ',';
    return out;
}
