// Input and output of the tool: files or standard input read in chunks, by
// lines or whole (memory-mapped), and one buffered standard output.
#ifndef ZYNCH_CLI_IO_H
#define ZYNCH_CLI_IO_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zynch {
class error;
}

namespace cli {

// Prints "zynch CMD: MESSAGE" on stderr, one line.
void report(std::string_view command, std::string_view message);

// A bad pattern's report: the status and the offset in one line naming
// `where` ("the pattern"), then the pattern and a caret under the character
// at the error offset.
void reportPattern(std::string_view command, std::string_view pattern, const zynch::error& e, std::string_view where);

// Whether inputs report files that cannot be opened or read (grep -s
// turns this off).
void setFileMessages(bool on);

// Standard output, written in large blocks.
void out(std::string_view text);
void out(char c);
// Writes what standard output holds.
void flushOutput();
// Flushes standard output; false (after reporting) when writing failed.
bool finishOutput(std::string_view command);

// An open input: a file, or standard input for "-". Opening reports a
// missing, unreadable or directory file itself and gives a closed Input.
class Input {
public:
    Input(std::string_view command, std::string_view path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Name for messages and output prefixes ("(standard input)" for "-").
    const std::string& name() const { return name_; }
    // Reads up to size bytes; 0 at the end, -1 after reporting an error.
    long read(char* buffer, std::size_t size);

    std::string_view command() const { return command_; }
    int fd() const { return fd_; }
    // Regular files: their size when opened, which reading must reach.
    bool isRegular() const { return regular_; }
    // Reports (status 2) a regular file that ended before its size when
    // opened, after `read` bytes of it, and has shrunk since; false then.
    bool checkComplete(unsigned long long read) const;

private:
    std::string_view command_;
    std::string name_;
    int fd_ = -1;
    bool regular_ = false;
    unsigned long long size_ = 0;  // bytes to read
    long long statSize_ = 0;       // the file's size when opened
};

// The whole content of an input, read into memory: a file read rather than
// mapped cannot fault when it shrinks under the reader.
class Whole {
public:
    // False after reporting an error (read failure, a file that changed
    // while being read, or more than 2 GiB, the library's length limit).
    bool load(Input& input);
    std::string_view text() const { return {read_.get(), size_}; }

private:
    std::size_t size_ = 0;
    // Not value-initialised: the read fills it.
    std::unique_ptr<char[]> read_;
    std::size_t capacity_ = 0;
};

// An input in blocks of whole lines, in memory bounded by the read size and
// the longest line: each block is handed out as soon as a read completes a
// line, so a pipe's lines come as they are written.
class BlockReader {
public:
    BlockReader(Input& input, std::size_t readSize);
    // The next block: whole lines, the last of them without its line feed
    // only at the end of the input. False at the end or after reporting an
    // error (see failed()).
    bool next(std::string_view& block);
    bool failed() const { return failed_; }
    // The first block read, complete lines or not (for the binary-file test).
    std::string_view firstRead() const { return {buffer_.data(), firstRead_}; }

private:
    Input& input_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // of the carried-over partial line
    std::size_t end_ = 0;
    std::size_t firstRead_ = 0;
    unsigned long long total_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

// Lines of an input without their line feeds, in memory bounded by the
// longest line.
class LineReader {
public:
    explicit LineReader(Input& input, std::size_t bufferSize = 1 << 16);
    // The next line, valid until the next call; false at the end or after
    // reporting a read error (see failed()).
    bool next(std::string_view& line);
    bool failed() const { return failed_; }

private:
    Input& input_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

// Reads an input through fixed chunks, handing each to the consumer; false
// after a read error. The output of a chunk of a stream (not a regular file)
// is written before the next read waits for more. A consumer that returns
// false ends the reading.
template <class Consumer>
bool readChunks(Input& input, std::vector<char>& buffer, Consumer&& consume)
{
    unsigned long long total = 0;
    for (;;) {
        const long got = input.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return input.checkComplete(total);
        total += static_cast<unsigned long long>(got);
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        if constexpr (std::is_same_v<decltype(consume(chunk)), bool>) {
            if (!consume(chunk))
                return true;
        } else {
            consume(chunk);
        }
        if (!input.isRegular())
            flushOutput();
    }
}

}  // namespace cli

#endif
