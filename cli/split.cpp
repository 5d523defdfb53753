// split: the pieces of the input between delimiter bytes, one per line.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"

namespace cli {

namespace {

// One byte, or one of the escapes \t \n \r \0 \\ \xHH.
char delimiter(std::string_view text)
{
    if (text.size() == 1)
        return text[0];
    if (text.size() == 2 && text[0] == '\\') {
        switch (text[1]) {
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case '0': return '\0';
        case '\\': return '\\';
        }
    }
    if (text.size() == 4 && text[0] == '\\' && text[1] == 'x') {
        const std::string hex(text.substr(2));
        if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            return static_cast<char>(std::stoi(hex, nullptr, 16));
    }
    throw UsageError("DELIM is one byte or one of \\t \\n \\r \\0 \\\\ \\xHH, not '" + std::string(text) + "'");
}

int run(const Parsed& parsed)
{
    requireOperands(parsed, 1, 2, "DELIM");
    const char delim = delimiter(parsed.operands[0]);
    Input input("split", inputPath(parsed, 1));
    if (!input.isOpen())
        return kError;
    // A piece is written when its delimiter comes; the unfinished one waits.
    std::string piece;
    std::vector<char> buffer(1 << 16);
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
        for (;;) {
            const std::size_t at = chunk.find(delim);
            if (at == std::string_view::npos) {
                piece.append(chunk);
                return;
            }
            piece.append(chunk.substr(0, at));
            piece.push_back('\n');
            out(piece);
            piece.clear();
            chunk.remove_prefix(at + 1);
        }
    });
    if (!done)
        return kError;
    // The final line feed ends the text rather than the last piece.
    if (delim != '\n' && !piece.empty() && piece.back() == '\n')
        piece.pop_back();
    if (!piece.empty()) {
        out(piece);
        out('\n');
    }
    return kFound;
}

}  // namespace

const Command splitCommand = {
    "split", "DELIM [FILE]", "Print the pieces of FILE (or standard input) between DELIM bytes, one per line.", {},
    "A delimiter at the start or two in a row give empty pieces; one at the very end gives none.\n"
    "A final line feed of the input is not part of the last piece (unless DELIM is \\n).\n",
    run};

}  // namespace cli
