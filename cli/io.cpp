/*
 * Moves bytes between the commands and the system: input comes in through raw descriptors, results
 * go out through stdio's stdout, and messages go to stderr. Input owns a descriptor and its read
 * loop, while Whole, BlockReader and LineReader sit on top of it and hand the bytes out as one
 * buffer, as runs of whole lines, or line by line. A reader tells a failure from the end of input
 * by its failed_ flag, as next() returns false for both. Output calls ignore write errors, so
 * finishOutput has to come last to find them.
 */
#include "cli/io.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "zynch.hpp"

namespace cli {

// Prints the error, then the pattern with a caret under the offending place. The offset counts
// bytes but the caret needs columns, so UTF-8 continuation bytes are not counted: in "é(" an error
// at offset 2 puts the caret in column 1, under the parenthesis.
void reportPattern(std::string_view command, std::string_view pattern, const zynch::error& e, std::string_view where)
{
    std::string shown;
    std::size_t column = 0;
    // A negative offset puts the caret at the start; the message still prints the value as it is.
    const std::size_t offset = e.offset() < 0 ? 0 : static_cast<std::size_t>(e.offset());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        // One '?' for each control byte keeps the echo on a single line and in step with the
        // caret, which a tab or newline would break.
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        if (i < offset && (c & 0xC0) != 0x80)
            ++column;
    }
    report(command, std::string(e.name()) + " in " + std::string(where) + " at offset " + std::to_string(e.offset()));
    std::fputs(("  " + shown + "\n  " + std::string(column, ' ') + "^\n").c_str(), stderr);
}

namespace {

// Shared by the whole program. It silences failures to open or read an input, but not messages
// sent straight to report, such as an input that is too long or has shrunk.
bool fileMessages = true;

void reportFile(std::string_view command, std::string_view message)
{
    if (fileMessages)
        report(command, message);
}

}  // namespace

void setFileMessages(bool on)
{
    fileMessages = on;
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
    // Results still buffered go out first, so that a message appears after the output that
    // preceded it when both streams share a terminal.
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

void flushOutput()
{
    std::fflush(stdout);
}

bool finishOutput(std::string_view command)
{
    // ferror stays set after an earlier failed write, so a loss is noticed even if this last flush
    // succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report(command, std::string("write error: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// On failure fd_ keeps its initial value, as it is assigned only once the path is known to be
// usable.
Input::Input(std::string_view command, std::string_view path) : command_(command)
{
    if (path == "-") {
        name_ = "(standard input)";
        fd_ = STDIN_FILENO;
        struct stat info;
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
            // A redirected file is read from where the descriptor stands.
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            regular_ = at >= 0 && at <= info.st_size;
            // Only the part still to be read counts: a 100-byte file standing at 40 gives size_
            // 60, while statSize_ stays 100 for the later comparison with fstat.
            size_ = regular_ ? static_cast<unsigned long long>(info.st_size - at) : 0;
            statSize_ = info.st_size;
        }
        return;
    }
    name_ = path;
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reportFile(command, name_ + ": " + std::strerror(errno));
        return;
    }
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        // Opening a directory read-only succeeds, so it has to be turned away here rather than at
        // the first read.
        if (S_ISDIR(info.st_mode)) {
            reportFile(command, name_ + ": " + std::strerror(EISDIR));
            ::close(fd);
            return;
        }
        regular_ = S_ISREG(info.st_mode);
        size_ = static_cast<unsigned long long>(info.st_size);
        statSize_ = info.st_size;
    }
    fd_ = fd;
}

Input::~Input()
{
    // Standard input is not ours to close.
    if (fd_ > STDIN_FILENO)
        ::close(fd_);
}

// Returns the bytes read, 0 at the end and -1 after an error it has reported. A read may be short,
// so callers loop until 0; one interrupted by a signal is repeated.
long Input::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR) {
            reportFile(command_, name_ + ": " + std::strerror(errno));
            return -1;
        }
    }
}

namespace {

// Lengths must fit an int32_t. Buffers may grow to one byte more, so that a text of exactly this
// length can be told from a longer one.
constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

void reportTooLong(const Input& input)
{
    report(input.command(), input.name() + ": larger than 2 GiB, the longest text the library takes");
}

}  // namespace

// Fails only if fewer bytes came than expected and the file is now smaller than at opening. A file
// cut from 100 bytes to 30 is reported; one that still claims 4096 but yielded 20 passes.
bool Input::checkComplete(unsigned long long read) const
{
    if (!regular_ || read >= size_)
        return true;
    // Files of /proc and /sys give fewer bytes than their constant size.
    struct stat info;
    if (::fstat(fd_, &info) == 0 && info.st_size >= statSize_)
        return true;
    report(command_, name_ + ": changed while being read (" + std::to_string(size_) + " bytes when opened, " +
                         std::to_string(read) + " read)");
    return false;
}

bool Whole::load(Input& input)
{
    std::size_t room = 1 << 16;
    if (input.isRegular()) {
        struct stat info;
        if (::fstat(input.fd(), &info) == 0 && info.st_size > 0) {
            if (static_cast<unsigned long long>(info.st_size) > kMaxLength) {
                reportTooLong(input);
                return false;
            }
            // One byte more than the size sees the end in the first read.
            room = static_cast<std::size_t>(info.st_size) + 1;
        }
    }
    read_.reset(new char[room]);
    capacity_ = room;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity_) {
            // The check comes before the growth, so that an endless input
            // costs no more than the limit.
            if (size > kMaxLength) {
                reportTooLong(input);
                return false;
            }
            // The cap leaves room for the one byte that proves the input too long.
            capacity_ = std::min(capacity_ * 2, kMaxLength + 1);
            std::unique_ptr<char[]> larger(new char[capacity_]);
            std::memcpy(larger.get(), read_.get(), size);
            read_ = std::move(larger);
        }
        const long got = input.read(read_.get() + size, capacity_ - size);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxLength) {
        reportTooLong(input);
        return false;
    }
    size_ = size;
    return input.checkComplete(size);
}

BlockReader::BlockReader(Input& input, std::size_t readSize) : input_(input), buffer_(readSize) {}

// Gives out everything up to the last newline read, and the unfinished line moves to the front on
// the next call. With "ab\ncd" read, the block is "ab\n"; "cd" then waits for more. The view
// points into the buffer, so it holds only until the next call.
bool BlockReader::next(std::string_view& block)
{
    for (;;) {
        if (eof_) {
            if (begin_ == end_)
                return false;
            block = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // A full buffer here is one line without a newline, as finished lines have already been
        // handed out.
        if (end_ == buffer_.size()) {
            if (buffer_.size() > kMaxLength) {
                report(input_.command(), input_.name() + ": a line longer than 2 GiB, the longest text the library takes");
                failed_ = true;
                return false;
            }
            buffer_.resize(std::min(buffer_.size() * 2, kMaxLength + 1));
        }
        const long got = input_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            failed_ = true;
            return false;
        }
        if (total_ == 0)
            firstRead_ = static_cast<std::size_t>(got);
        total_ += static_cast<unsigned long long>(got);
        if (got == 0) {
            eof_ = true;
            // Checked before the last unfinished line is given out, so the tail of a truncated
            // file is never taken for a line.
            if (!input_.checkComplete(total_)) {
                failed_ = true;
                return false;
            }
            continue;
        }
        // The bytes before this point are known to hold no newline, so only the new ones are
        // searched.
        const std::size_t from = end_;
        end_ += static_cast<std::size_t>(got);
        const void* feed = ::memrchr(buffer_.data() + from, '\n', end_ - from);
        if (feed != nullptr) {
            const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
            block = std::string_view(buffer_.data(), stop);
            begin_ = stop;
            return true;
        }
    }
}

LineReader::LineReader(Input& input, std::size_t bufferSize) : input_(input), buffer_(bufferSize) {}

// Takes lines from the buffer without their newline, and reads only when no complete one is left.
// An empty line is a success with an empty view, and a last line without a newline is still
// returned. Moving or growing the buffer invalidates earlier views.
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
