// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text handed to a reader in pieces that end at line ends, so that a large file is read through
// a buffer of a few megabytes instead of into memory whole.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Whether `text` starts with the UTF-8 byte-order mark (EF BB BF), which some editors and
// spreadsheets put before the text: the sources skip it, so that it is neither part of a number
// nor of the first column's name.
bool hasByteOrderMark(std::string_view text);

class TextSource {
public:
    virtual ~TextSource() = default;
    // The next piece, ending just after a line feed, or at the end of the text, without the
    // byte-order mark the text may start with. False once the text is over. A piece stays valid
    // until the next call. Offsets in the pieces count from the text after that mark.
    virtual bool next(std::string_view& piece) = 0;
    // Starts again from the beginning.
    virtual void restart() = 0;
    // The size of the whole text in bytes, as far as it is known in advance (0 if not).
    virtual size_t sizeHint() const = 0;
};

// A text in memory, as one piece.
class TextView : public TextSource {
public:
    explicit TextView(std::string_view text) : text_(text) {}
    bool next(std::string_view& piece) override;
    void restart() override { done_ = false; }
    size_t sizeHint() const override { return text_.size(); }

private:
    std::string_view text_;
    bool done_ = false;
};

// A regular file read from the start in pieces of about `pieceBytes` (4 MiB unless a test asks
// for less; longer when a line is longer). The constructor and next() throw RecordingError when
// the file cannot be opened or read.
class TextFile : public TextSource {
public:
    explicit TextFile(const std::string& path, size_t pieceBytes = size_t(4) << 20);
    ~TextFile() override;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    bool next(std::string_view& piece) override;
    void restart() override;
    size_t sizeHint() const override { return size_; }

private:
    int fd_ = -1;
    size_t size_ = 0;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0, start_ = 0, end_ = 0;
    bool atEnd_ = false;
    bool bomChecked_ = false;
};
