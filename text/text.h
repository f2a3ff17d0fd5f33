// Text: the program's one string type, a byte string of at most 255 bytes.
// Every message, path and output line is a Text; an append that would pass
// 255 bytes keeps the first 255. The bytes are stored in place, so a Text
// can live inside a table record and be copied as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class Text {
public:
    static constexpr std::size_t capacity = 255;

    Text() = default;
    Text(const char* s) { append(std::string_view(s)); }
    Text(std::string_view s) { append(s); }

    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    const char* data() const { return bytes_; }
    std::string_view view() const { return std::string_view(bytes_, length_); }
    std::string str() const { return std::string(bytes_, length_); }
    uint8_t byteAt(std::size_t i) const { return static_cast<uint8_t>(bytes_[i]); }
    char operator[](std::size_t i) const { return bytes_[i]; }
    char& operator[](std::size_t i) { return bytes_[i]; }
    char back() const { return bytes_[length_ - 1]; }

    // Appends as much of s as fits; returns whether all of it did.
    bool append(std::string_view s) {
        std::size_t room = capacity - length_;
        std::size_t n = s.size() < room ? s.size() : room;
        if (n > 0) std::memcpy(bytes_ + length_, s.data(), n);
        length_ = static_cast<uint8_t>(length_ + n);
        return n == s.size();
    }
    bool append(char c) { return append(std::string_view(&c, 1)); }
    bool append(const Text& t) { return append(t.view()); }
    bool append(const char* s) { return append(std::string_view(s)); }

    void clear() { length_ = 0; }
    void truncate(std::size_t n) {
        if (n < length_) length_ = static_cast<uint8_t>(n);
    }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }

private:
    uint8_t length_ = 0;
    char bytes_[capacity];  // only the first length_ bytes are meaningful
};

static_assert(sizeof(Text) == 256, "Text is stored in place in the file table");

// A line as it is written: at most 255 bytes of text, then CR LF, in one
// piece, so that it costs one write.
class Line {
public:
    explicit Line(std::string_view text) {
        length_ = text.size() <= Text::capacity ? text.size() : Text::capacity;
        if (length_ > 0) std::memcpy(bytes_, text.data(), length_);
        bytes_[length_] = '\r';
        bytes_[length_ + 1] = '\n';
    }
    std::string_view view() const { return std::string_view(bytes_, length_ + 2); }

private:
    std::size_t length_;
    char bytes_[Text::capacity + 2];
};
