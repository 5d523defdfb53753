/*
 * Moves bytes between the commands and the system and reports errors where they occur, so callers
 * only test a result. Input owns the descriptor; Whole::load maps it or drains it through
 * Input::read, while LineReader cuts the same reads into lines. Callers check isOpen() first, as
 * the loaders use the descriptor as it stands. Output gathers in stdout's buffer unchecked until
 * finishOutput tells whether it was written.
 */
#include "cli/io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zynch.hpp"

namespace cli {

void reportPattern(std::string_view command, std::string_view pattern, const zynch::error& e, std::string_view where)
{
    std::string shown;
    std::size_t column = 0;
    const std::size_t offset = e.offset() < 0 ? 0 : static_cast<std::size_t>(e.offset());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) add no column. For
        // "é(" with offset 2, only the byte 0xC3 counts, so the caret gets one space and stands
        // under "(".
        if (i < offset && (c & 0xC0) != 0x80)
            ++column;
    }
    report(command, std::string(e.name()) + " in " + std::string(where) + " at offset " + std::to_string(e.offset()));
    std::fputs(("  " + shown + "\n  " + std::string(column, ' ') + "^\n").c_str(), stderr);
}

void report(std::string_view command, std::string_view message)
{
    std::string line("zynch");
    if (!command.empty()) {
        line.push_back(' ');
        line.append(command);
    }
    line.append(": ");
    line.append(message);
    line.push_back('\n');
    // Pushes out buffered results first, so that on a shared terminal the message follows the
    // output produced before it.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void out(char c)
{
    std::putc(c, stdout);
}

bool finishOutput(std::string_view command)
{
    // The stream's error flag also catches writes that failed earlier, whose results out()
    // ignores.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report(command, std::string("write error: ") + std::strerror(errno));
        return false;
    }
    return true;
}

Input::Input(std::string_view command, std::string_view path) : command_(command)
{
    if (path == "-") {
        name_ = "(standard input)";
        fd_ = STDIN_FILENO;
        return;
    }
    name_ = path;
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(command, name_ + ": " + std::strerror(errno));
        return;
    }
    struct stat info;
    // open() succeeds on a directory when only reading, so it is refused here. fd_ is set only
    // after this check and stays -1 on failure.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        report(command, name_ + ": " + std::strerror(EISDIR));
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Input::~Input()
{
    // Leaves both the unopened state (-1) and standard input (0) alone.
    if (fd_ > STDIN_FILENO)
        ::close(fd_);
}

long Input::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR) {
            report(command_, name_ + ": " + std::strerror(errno));
            return -1;
        }
    }
}

namespace {

constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

bool Whole::load(Input& input)
{
    struct stat info;
    // Size 0 goes to the read loop: an empty mapping is an error, and some special files report 0
    // yet hold data.
    if (::fstat(input.fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<unsigned long long>(info.st_size) > kMaxLength) {
            report(input.command(), input.name() + ": larger than 2 GiB, the longest text the library takes");
            return false;
        }
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, input.fd(), 0);
        if (mapped != MAP_FAILED) {
            mapped_ = mapped;
            data_ = static_cast<const char*>(mapped);
            size_ = static_cast<std::size_t>(info.st_size);
            return true;
        }
    }
    // Pipes, terminals and files that cannot be mapped.
    std::size_t size = 0;
    for (;;) {
        // Keeps at least 64 KiB free for each read; capacity goes from 0 to 65536, then 196608, so
        // copying stays cheap as the input grows.
        if (read_.size() - size < (1 << 16))
            read_.resize(read_.size() * 2 + (1 << 16));
        const long got = input.read(read_.data() + size, read_.size() - size);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
        if (size > kMaxLength) {
            report(input.command(), input.name() + ": larger than 2 GiB, the longest text the library takes");
            return false;
        }
    }
    // Taken only after the loop, since each resize may move the storage.
    data_ = read_.data();
    size_ = size;
    return true;
}

Whole::~Whole()
{
    if (mapped_ != nullptr)
        ::munmap(mapped_, size_);
}

// bufferSize must not be 0: doubling would leave it 0, and a read into no room looks like the end
// of the input.
LineReader::LineReader(Input& input, std::size_t bufferSize) : input_(input), buffer_(bufferSize) {}

// Unread bytes lie in [begin_, end_). For "a\nbc" the first call gives "a" and sets begin_ to 2;
// the second moves "bc" to the front, reads 0 bytes, sets eof_ and gives "bc"; the third returns
// false. A final line feed thus adds no empty line.
bool LineReader::next(std::string_view& line)
{
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* feed = std::memchr(start, '\n', end_ - begin_);
        if (feed != nullptr) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            line = std::string_view(start, length);
            begin_ += length + 1;
            return true;
        }
        if (eof_) {
            if (begin_ == end_)
                return false;
            line = std::string_view(start, end_ - begin_);
            begin_ = end_;
            return true;
        }
        // Keep the unfinished line at the front and read more behind it,
        // growing the buffer only for a line longer than it.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), start, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == buffer_.size()) {
            if (buffer_.size() > kMaxLength) {
                report(input_.command(), input_.name() + ": a line longer than 2 GiB");
                failed_ = true;
                return false;
            }
            buffer_.resize(buffer_.size() * 2);
        }
        const long got = input_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            failed_ = true;
            return false;
        }
        if (got == 0)
            eof_ = true;
        end_ += static_cast<std::size_t>(got);
    }
}

}  // namespace cli
