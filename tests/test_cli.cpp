// The zynch tool: a table of command -> standard output, standard error and
// exit status, run in a directory of small fixture files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "zynch.hpp"

namespace {

namespace fs = std::filesystem;

// A line longer than the tool's 64 KiB read buffer.
const std::string kLongLine = std::string(100000, 'a') + "needle" + std::string(30000, 'b');

// What one run of the tool left behind. The status starts at -1, a value run() does not produce,
// since an exit status is 0 to 255 and a signal gives more than 128.
struct Result {
    std::string out;
    std::string err;
    int status = -1;
};

// Reads in binary mode, so zero bytes and carriage returns come back unchanged. A file that cannot
// be opened reads as an empty string, which then shows up as a mismatch in the caller's
// comparison.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement, and a child process started next sees the whole text.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The directory is made once for the suite and shared by its tests, so a file that one test writes
// is still there for the next; give new files names the other tests do not use. The members are
// public because runTable(), a free function, calls run(). Runs must follow one another, as they
// reuse the same three stream files.
class Fixture : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/zynch-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        writeFile(dir_ / "poem.txt", "one fish\ntwo fish\nred fish\nblue fish\n");
        writeFile(dir_ / "empty.txt", "");
        writeFile(dir_ / "noeol.txt", "alpha\nbeta");
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end. The 16 bytes make three lines: 6 bytes with the zero byte, 8 with two bytes that
        // are not UTF-8, and 2 with a lone continuation byte.
        writeFile(dir_ / "binary.bin", std::string("ab\0cd\n\xff\xfe fish\n\x80\n", 16));
        writeFile(dir_ / "long.txt", kLongLine + "\nshort\n");
        // The e-acute takes bytes 1 and 2, so its continuation byte A9 is at offset 2. The last
        // character takes four bytes in UTF-8 and two units in UTF-16.
        writeFile(dir_ / "utf8.txt", "h\xc3\xa9llo \xf0\x9f\x98\x80\n");
        writeFile(dir_ / "csv.txt", "a,b,,c\n");
        writeFile(dir_ / "ctx.txt", "a1\nb\na2\na3\nc\nd\ne\na4\n");
        writeFile(dir_ / "words.txt", "the cat\ncatalog\nconcat cat\nCAT\n");
        writeFile(dir_ / "pats.txt", "cat\nfish\n");
        writeFile(dir_ / "patterns.txt", "fish\n\n(r|bl)\\w+\nz+\n");
        writeFile(dir_ / "bad-patterns.txt", "fish\na(b\n");
        // Both levels must exist before the next two writes, as opening a stream does not create
        // directories.
        fs::create_directories(dir_ / "dir" / "sub");
        writeFile(dir_ / "dir" / "a.txt", "fish\n");
        writeFile(dir_ / "dir" / "sub" / "b.txt", "cat\nfish\n");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Runs the tool in the fixture directory with the given standard input.
    static Result run(const std::vector<std::string>& args, const std::string& input = "")
    {
        // The standard streams are files and not pipes, so the tool can write any amount before
        // this process reads, without either side waiting for the other. The paths are absolute,
        // since dir_ is, and stay valid after the child changes directory.
        const fs::path in = dir_ / ".stdin", out = dir_ / ".stdout", err = dir_ / ".stderr";
        writeFile(in, input);
        const pid_t child = fork();
        if (child == 0) {
            // The pointers lead into the strings of args, which live in the child's copy of memory
            // until execv() replaces it. The casts only suit the signature of execv(), and the
            // list must end with a null pointer.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(ZYNCH_TOOL));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            // With the fixture directory as the current one, the tables can use bare names such as
            // poem.txt and get the same names back in the output. Failures leave through _exit(),
            // which does not flush the test program's copied stdio buffers or run its exit
            // handlers a second time; 127 matches no status the tables expect.
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            // O_TRUNC matters because the output files are reused: without it, a short output
            // would be followed by the tail of a longer one from an earlier run.
            const int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                                open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            // The index is also the target descriptor, so the order of the array above must stay
            // input, output, error.
            for (int i = 0; i < 3; ++i)
                if (fds[i] < 0 || dup2(fds[i], i) < 0)
                    _exit(127);
            execv(ZYNCH_TOOL, argv.data());
            _exit(127);
        }
        int status = 0;
        // The output files are complete only once the child has ended, so they are read after this
        // wait.
        waitpid(child, &status, 0);
        Result result;
        result.out = readFile(out);
        result.err = readFile(err);
        // A death by signal is mapped above 128 as shells do, for example signal 11 to 139, so a
        // crash cannot pass for one of the expected statuses 0, 1 and 2.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    static fs::path dir_;
};

// A static data member that is not inline needs this definition outside the class. The path is
// empty until SetUpTestSuite() fills it.
fs::path Fixture::dir_;

// One table row. The rows are brace lists without names, so the order of the fields is fixed:
// arguments, standard input, expected output, expected error text, expected status. Three
// neighbours are strings, and the compiler would not notice two of them swapped.
struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

// Quotes each argument so that empty ones and ones with spaces can be told apart in a failure
// message: {"grep", "-c", ""} becomes 'grep' '-c' '' with a space at the end.
std::string join(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += "'" + arg + "' ";
    return text;
}

// The checks are EXPECT and not ASSERT, so a failing row does not hide the rows after it. Failures
// all point at the same lines in here; the joined arguments tell which row it was.
void runTable(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const Result r = Fixture::run(c.args, c.input);
        EXPECT_EQ(r.out, c.out) << join(c.args);
        EXPECT_EQ(r.err, c.err) << join(c.args);
        EXPECT_EQ(r.status, c.status) << join(c.args);
    }
}

// The same text as poem.txt, for commands that must give the file back unchanged. Keep the two
// alike.
const std::string kPoem = "one fish\ntwo fish\nred fish\nblue fish\n";

// Output and exit status recorded from GNU grep 3.8 with the same arguments
// (directories listed in name order, where grep follows the directory).
TEST_F(Fixture, GrepAsGnuGrep)
{
    // These rows have no standard input and no error text: the loop below runs each with empty
    // input and expects nothing on standard error.
    struct Recorded {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Recorded cases[] = {
        {{"grep", "fish", "poem.txt"}, "one fish\ntwo fish\nred fish\nblue fish\n", 0},
        {{"grep", "-v", "red", "poem.txt"}, "one fish\ntwo fish\nblue fish\n", 0},
        {{"grep", "-c", "-v", "fish", "poem.txt"}, "0\n", 1},
        {{"grep", "-x", "red fish", "poem.txt"}, "red fish\n", 0},
        {{"grep", "-w", "cat", "words.txt"}, "the cat\nconcat cat\n", 0},
        {{"grep", "-i", "-w", "cat", "words.txt"}, "the cat\nconcat cat\nCAT\n", 0},
        {{"grep", "-o", "-i", "cat", "words.txt"}, "cat\ncat\ncat\ncat\nCAT\n", 0},
        {{"grep", "-n", "-A1", "a2", "ctx.txt"}, "3:a2\n4-a3\n", 0},
        {{"grep", "-n", "-B2", "a4", "ctx.txt"}, "6-d\n7-e\n8:a4\n", 0},
        {{"grep", "-C1", "-n", "a[14]", "ctx.txt"}, "1:a1\n2-b\n--\n7-e\n8:a4\n", 0},
        {{"grep", "-A1", "a", "ctx.txt"}, "a1\nb\na2\na3\nc\n--\na4\n", 0},
        {{"grep", "-m2", "-A1", "-n", "a", "ctx.txt"}, "1:a1\n2-b\n3:a2\n4-a3\n", 0},
        {{"grep", "-m1", "-c", "a", "ctx.txt"}, "1\n", 0},
        {{"grep", "-v", "-n", "-A1", "[bcde]", "ctx.txt"}, "1:a1\n2-b\n3:a2\n4:a3\n5-c\n--\n8:a4\n", 0},
        {{"grep", "-n", "-A1", "-e", "red", "-e", "a4", "poem.txt", "ctx.txt"},
         "poem.txt:3:red fish\npoem.txt-4-blue fish\n--\nctx.txt:8:a4\n", 0},
        {{"grep", "-o", "-A1", "-e", "one", "-e", "blue", "poem.txt"}, "one\n--\nblue\n", 0},
        {{"grep", "-o", "-n", "-B1", "a", "ctx.txt"}, "1:a\n3:a\n4:a\n--\n8:a\n", 0},
        {{"grep", "-l", "fish", "poem.txt", "words.txt", "noeol.txt"}, "poem.txt\n", 0},
        {{"grep", "-L", "fish", "poem.txt", "words.txt"}, "words.txt\n", 0},
        {{"grep", "-q", "fish", "poem.txt"}, "", 0},
        {{"grep", "-c", "fish", "poem.txt", "noeol.txt"}, "poem.txt:4\nnoeol.txt:0\n", 0},
        {{"grep", "-h", "fish", "poem.txt", "dir/a.txt"}, "one fish\ntwo fish\nred fish\nblue fish\nfish\n", 0},
        {{"grep", "-H", "-n", "red", "poem.txt"}, "poem.txt:3:red fish\n", 0},
        {{"grep", "-e", "red", "-e", "blue", "poem.txt"}, "red fish\nblue fish\n", 0},
        {{"grep", "-f", "pats.txt", "poem.txt", "words.txt"}, "poem.txt:one fish\npoem.txt:two fish\npoem.txt:red fish\npoem.txt:blue fish\nwords.txt:the cat\nwords.txt:catalog\nwords.txt:concat cat\n", 0},
        {{"grep", "-F", "-e", ".", "-e", "a$", "poem.txt", "noeol.txt"}, "", 1},
        {{"grep", "-r", "fish", "dir"}, "dir/a.txt:fish\ndir/sub/b.txt:fish\n", 0},
        {{"grep", "-rc", "cat", "dir"}, "dir/a.txt:0\ndir/sub/b.txt:1\n", 0},
        {{"grep", "-n", "a$", "noeol.txt"}, "1:alpha\n2:beta\n", 0},
        {{"grep", "--color=always", "-n", "red", "poem.txt"}, "\33[32m\33[K3\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Kred\33[m\33[K fish\n", 0},
        {{"grep", "--color=always", "-H", "-o", "fi", "poem.txt"}, "\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Kfi\33[m\33[K\n\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Kfi\33[m\33[K\n\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Kfi\33[m\33[K\n\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Kfi\33[m\33[K\n", 0},
        {{"grep", "--color=always", "-A1", "-H", "two", "poem.txt"}, "\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K\33[01;31m\33[Ktwo\33[m\33[K fish\n\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K-\33[m\33[Kred fish\n", 0},
        {{"grep", "--color=always", "-l", "red", "poem.txt"}, "\33[35m\33[Kpoem.txt\33[m\33[K\n", 0},
        {{"grep", "--color=always", "-c", "red", "poem.txt", "dir/a.txt"}, "\33[35m\33[Kpoem.txt\33[m\33[K\33[36m\33[K:\33[m\33[K1\n\33[35m\33[Kdir/a.txt\33[m\33[K\33[36m\33[K:\33[m\33[K0\n", 0},
    };
    for (const Recorded& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.out, c.out) << join(c.args);
        EXPECT_EQ(r.err, "") << join(c.args);
        EXPECT_EQ(r.status, c.status) << join(c.args);
    }
}

TEST_F(Fixture, GrepOwnOptions)
{
    runTable({
        {{"grep", "-c", "fish", "poem.txt"}, "", "4\n", "", 0},
        {{"grep", "-o", "[rb]\\w+", "poem.txt"}, "", "red\nblue\n", "", 0},
        {{"grep", "-on", "\\w+ fish", "poem.txt"}, "", "1:one fish\n2:two fish\n3:red fish\n4:blue fish\n", "", 0},
        {{"grep", "-g", "1", "(\\w+) fish", "poem.txt"}, "", "one\ntwo\nred\nblue\n", "", 0},
        {{"grep", "-g2", "(o)|(e)", "poem.txt"}, "", "e\ne\ne\n", "", 0},
        {{"grep", "(?i)RED|BLUE", "poem.txt"}, "", "red fish\nblue fish\n", "", 0},
        {{"grep", "--ignore-case", "RED", "poem.txt"}, "", "red fish\n", "", 0},
        {{"grep", "-E", "-P", "(r|bl)(e|u)", "poem.txt"}, "", "red fish\nblue fish\n", "", 0},
        {{"grep", "--extended", "r e d", "poem.txt"}, "", "red fish\n", "", 0},
        {{"grep", "(?x) r e d", "poem.txt"}, "", "red fish\n", "", 0},
        {{"grep", "two"}, "one\ntwo\n", "two\n", "", 0},
        {{"grep", "-n", "o", "-"}, "one\ntwo", "1:one\n2:two\n", "", 0},
        {{"grep", "--", "-x", "-"}, "a-x\n", "a-x\n", "", 0},
        {{"grep", "-e", "-x", "-"}, "a-x\n", "a-x\n", "", 0},
        // Within a line, a match across the line feed does not count; the
        // line is searched alone.
        {{"grep", "-n", "h\\s+t", "poem.txt"}, "", "", "", 1},
        {{"grep", "-c", "fish\\s", "poem.txt"}, "", "0\n", "", 1},
        {{"grep", "-on", "\\s\\w+", "poem.txt"}, "", "1: fish\n2: fish\n3: fish\n4: fish\n", "", 0},
        // A later match of a selected line that runs over its line feed
        // does not hide the lines it covers.
        {{"grep", "-n", "\\s+", "-"}, "a b\n \nc\n", "1:a b\n2: \n", "", 0},
        {{"grep", "-c", "\\s+", "-"}, "x\r\n\r\n\r\ny\n", "3\n", "", 0},
        // Many matches a line: each line is selected once, whichever way
        // the lines are searched.
        {{"grep", "-n", "\\w", "-"}, "a b c d e f\n\nx y z w v u\nq\n", "1:a b c d e f\n3:x y z w v u\n4:q\n", "", 0},
        // -U: matches may cross lines and select every line they touch.
        {{"grep", "-U", "-n", "(?s)red.fish.blue", "poem.txt"}, "", "3:red fish\n4:blue fish\n", "", 0},
        {{"grep", "-U", "--dot-all", "-o", "two.*?red", "poem.txt"}, "", "two fish\nred\n", "", 0},
        {{"grep", "-U", "-c", "^b", "poem.txt"}, "", "1\n", "", 0},
        {{"grep", "-U", "-n", "fish$", "noeol.txt", "poem.txt"}, "",
         "poem.txt:1:one fish\npoem.txt:2:two fish\npoem.txt:3:red fish\npoem.txt:4:blue fish\n", "", 0},
        {{"grep", "-U", "-on", "^\\w", "poem.txt"}, "", "1:o\n2:t\n3:r\n4:b\n", "", 0},
        {{"grep", "-U", "-on", "i|e", "poem.txt"}, "", "1:e\n1:i\n2:i\n3:e\n3:i\n4:e\n4:i\n", "", 0},
        {{"grep", "-U", "-o", "-m", "2", "(?s)h.t|i", "poem.txt"}, "", "i\nh\nt\ni\n", "", 0},
        {{"grep", "-U", "-n", "-g", "1", "(\\w+)\\nblue", "poem.txt"}, "", "3:fish\n", "", 0},
        {{"grep", "-U", "-n", "a$", "noeol.txt"}, "", "1:alpha\n2:beta\n", "", 0},
        {{"grep", "-U", "-c", "needle.*", "long.txt"}, "", "1\n", "", 0},
        // Patterns with groups: -o still sees each whole match.
        {{"grep", "-o", "(r|bl)(e|u)\\w*", "poem.txt"}, "", "red\nblue\n", "", 0},
        {{"grep", "-on", "^(t)(w)?\\w+", "poem.txt"}, "", "2:two\n", "", 0},
        // Start positions by bytes reach the continuation byte of the e-acute.
        {{"grep", "--format", "0", "-o", "\\x{A9}", "utf8.txt"}, "", "\xa9\n", "", 0},
        {{"grep", "--format=1", "-o", "\\x{A9}", "utf8.txt"}, "", "", "", 1},
        {{"grep", "-c", "\\x{1F600}", "utf8.txt"}, "", "1\n", "", 0},
    });
}

// Lines with many matches, few and none, in runs long enough for the search
// to change how it steps through them: every matching line once, in order.
TEST_F(Fixture, GrepLinesOfManyMatches)
{
    // Entries 1 and 3 have no letter and must not be selected; the others match both patterns used
    // below, once or many times.
    const std::string lines[] = {"a b c d e f g h", "", "x", "- -", "one two\tthree four five six", "q r  s"};
    std::string input;
    std::string expected;
    std::size_t count = 0;
    // n is the line number that grep -n prints, so it starts at 1.
    for (std::size_t n = 1; n <= 3000; ++n) {
        // Runs of a few hundred lines of one kind, then mixed.
        const std::string& line = lines[n < 1200 ? (n / 300) % 2 * 4 : (n * 7 + n / 5) % 6];
        input += line + "\n";
        // A plain model of both patterns: apart from space, dash and tab, the entries hold
        // lower-case letters, so a line with another character matches \w+ and [a-z] alike. An
        // entry with digits or punctuation would need a different test here.
        if (line.find_first_not_of(" -\t") != std::string::npos) {
            expected += std::to_string(n) + ":" + line + "\n";
            ++count;
        }
    }
    runTable({
        {{"grep", "-n", "\\w+", "-"}, input, expected, "", 0},
        {{"grep", "-c", "[a-z]", "-"}, input, std::to_string(count) + "\n", "", 0},
    });
}

// Matches of the block search that run over a line feed (a leading \s that
// takes the line feed before a line, a trailing one that takes the line's
// own) hide text from the search: grep's answer is still that of each line
// searched alone, here by the library as the plain model.
TEST_F(Fixture, GrepMatchesOverLineFeeds)
{
    // Joined at random, the pieces put white space before, after or inside words on "ing", or
    // leave it out, so that at times the line feed is the sole white space next to a word.
    const char* pieces[] = {"going", "sing", "ing", " ", "\r", "x", "ring ", "\tbring", "a"};
    const char* patterns[] = {"\\s[a-z]{0,3}ing\\s", "\\s\\w*ing", "ing\\s+\\w", "\\sx?\\s"};
    // A fixed seed gives the same 4000 lines in each run, so a failure can be repeated.
    uint32_t seed = 2027;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2 to the 32nd, which the generator relies on. The low
        // bits of such a sequence repeat after short periods, so the upper 16 are used.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<std::string> lines;
    std::string input;
    for (int n = 0; n < 4000; ++n) {
        std::string line;
        // Zero to four pieces a line; zero gives an empty line, whose line feed directly follows
        // the one before it.
        for (uint32_t k = next() % 5; k > 0; --k)
            line += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        lines.push_back(line);
        input += line + "\n";
    }
    for (const char* pattern : patterns) {
        zynch::regex plain(pattern, "m");
        std::string expected;
        std::size_t count = 0;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            // The line is searched without its line feed. A line "sing" therefore does not match
            // \s\w*ing, although in the whole input a line feed stands before it, while " sing"
            // does.
            if (plain.search(lines[n])) {
                expected += std::to_string(n + 1) + ":" + lines[n] + "\n";
                ++count;
            }
        }
        // The expected status follows the model: 1 if a pattern should select no line at all.
        runTable({
            {{"grep", "-n", pattern, "-"}, input, expected, "", count > 0 ? 0 : 1},
            {{"grep", "-c", pattern, "-"}, input, std::to_string(count) + "\n", "", count > 0 ? 0 : 1},
        });
    }
}

TEST_F(Fixture, GrepUnusualInput)
{
    // An empty file has no line, so even the empty pattern selects nothing and the status is 1,
    // while two bare line feeds are two empty lines for ^$. A match in a binary file is announced
    // on standard error with status 0; -c and -l work as for text, -I passes over the file and -a
    // prints its bytes. Of the 30000 b's, b{29999} takes all but one, and the one left cannot
    // match again, so there is a single output line.
    runTable({
        {{"grep", "x", "empty.txt"}, "", "", "", 1},
        {{"grep", "-c", "", "empty.txt"}, "", "0\n", "", 1},
        {{"grep", "-U", "", "empty.txt"}, "", "", "", 1},
        {{"grep", "beta", "noeol.txt"}, "", "beta\n", "", 0},
        {{"grep", "-c", "^$"}, "\n\na\n", "2\n", "", 0},
        // Binary files: a zero byte in the first block.
        {{"grep", "fish", "binary.bin"}, "", "", "zynch grep: binary.bin: binary file matches\n", 0},
        {{"grep", "cat", "binary.bin"}, "", "", "", 1},
        {{"grep", "-c", ".", "binary.bin"}, "", "3\n", "", 0},
        {{"grep", "-l", "fish", "binary.bin"}, "", "binary.bin\n", "", 0},
        {{"grep", "-I", "fish", "binary.bin", "poem.txt"}, "", "poem.txt:one fish\npoem.txt:two fish\n"
                                                              "poem.txt:red fish\npoem.txt:blue fish\n", "", 0},
        {{"grep", "-a", "fish", "binary.bin"}, "", "\xff\xfe fish\n", "", 0},
        {{"grep", "-a", "-o", "b.c", "binary.bin"}, "", std::string("b\0c\n", 4), "", 0},
        // Lines longer than a read.
        {{"grep", "-c", "needle", "long.txt"}, "", "1\n", "", 0},
        {{"grep", "-o", "needle", "long.txt"}, "", "needle\n", "", 0},
        {{"grep", "-n", "needle", "long.txt"}, "", "1:" + kLongLine + "\n", "", 0},
        {{"grep", "-n", "short", "long.txt"}, "", "2:short\n", "", 0},
        {{"grep", "-o", "b{29999}", "long.txt"}, "", std::string(29999, 'b') + "\n", "", 0},
    });
}

TEST_F(Fixture, GrepFilesAndErrors)
{
    // An error in one operand gives status 2 even if another file matched, and the other files are
    // still searched. -s drops the message but keeps the 2, while -q with a match gives 0. Pattern
    // offsets count bytes, but the caret counts characters after an indent of two: in the e-acute
    // row, offset 5 is four characters in, so six spaces stand before the caret. The limit of
    // --max-count is computed, as the size of long differs between platforms.
    runTable({
        {{"grep", "fish", "nosuch.txt", "dir/a.txt"}, "", "dir/a.txt:fish\n",
         "zynch grep: nosuch.txt: No such file or directory\n", 2},
        {{"grep", "fish", "dir"}, "", "", "zynch grep: dir: Is a directory\n", 2},
        {{"grep", "fish", "dir", "poem.txt"}, "", "poem.txt:one fish\npoem.txt:two fish\npoem.txt:red fish\n"
                                                  "poem.txt:blue fish\n", "zynch grep: dir: Is a directory\n", 2},
        {{"grep", "-r", "fish", "dir"}, "", "dir/a.txt:fish\ndir/sub/b.txt:fish\n", "", 0},
        {{"grep", "-rc", "cat", "dir"}, "", "dir/a.txt:0\ndir/sub/b.txt:1\n", "", 0},
        {{"grep", "a(b", "poem.txt"}, "", "",
         "zynch grep: StatusRegExpBadGroup in the pattern at offset 3\n  a(b\n     ^\n", 2},
        {{"grep", "\xc3\xa9[z-a]", "poem.txt"}, "", "",
         "zynch grep: StatusRegExpBadClass in the pattern at offset 5\n  \xc3\xa9[z-a]\n      ^\n", 2},
        {{"grep", "x{3,2}", "poem.txt"}, "", "",
         "zynch grep: StatusRegExpBadQuantifier in the pattern at offset 2\n  x{3,2}\n    ^\n", 2},
        {{"grep"}, "", "", "zynch grep: missing PATTERN (see 'zynch grep --help')\n", 2},
        {{"grep", "-y", "x"}, "", "", "zynch grep: unknown option '-y' (see 'zynch grep --help')\n", 2},
        {{"grep", "-s", "fish", "nosuch.txt", "dir/a.txt"}, "", "dir/a.txt:fish\n", "", 2},
        {{"grep", "-q", "fish", "nosuch.txt", "dir/a.txt"}, "", "", "zynch grep: nosuch.txt: No such file or directory\n", 0},
        {{"grep", "-m", "x", "a"}, "", "", "zynch grep: --max-count needs a number from -1 to " +
            std::to_string(std::numeric_limits<long>::max()) + ", not 'x' (see 'zynch grep --help')\n", 2},
        {{"grep", "--color=sometimes", "a"}, "", "",
         "zynch grep: --color takes never, always or auto, not 'sometimes' (see 'zynch grep --help')\n", 2},
        {{"grep", "--timeout", "0", "a"}, "", "",
         "zynch grep: --timeout needs a number of seconds above 0, not '0' (see 'zynch grep --help')\n", 2},
        {{"grep", "-g"}, "", "", "zynch grep: option '-g' needs a value (see 'zynch grep --help')\n", 2},
        {{"grep", "-g", "2", "(a)", "poem.txt"}, "", "",
         "zynch grep: -g 2: the pattern has 1 group(s) (see 'zynch grep --help')\n", 2},
        {{"grep", "--format", "2", "x"}, "", "",
         "zynch grep: --format needs a number from 0 to 1, not '2' (see 'zynch grep --help')\n", 2},
        {{"nosuch"}, "", "", "zynch: unknown command 'nosuch' (see 'zynch --help')\n", 2},
        {{}, "", "", "zynch: missing command (see 'zynch --help')\n", 2},
    });
}

TEST_F(Fixture, ReplaceAndScan)
{
    // replace works on the whole text and not by line: without -g a single match changes, ^
    // matches even in an empty file, and status 1 means nothing was replaced and the input was
    // copied. For a* on "baab" the matches are empty at 0, "aa" at 1, empty at 3 and empty at 4,
    // which gives -b--b-. scan prints pattern line, byte offset and text, after the file name if
    // there are several files: "red" follows two lines of 9 bytes, hence 3:18:red.
    runTable({
        {{"replace", "-g", "(\\w+) fish", "$1-$&", "poem.txt"}, "",
         "one-one fish\ntwo-two fish\nred-red fish\nblue-blue fish\n", "", 0},
        {{"replace", "fish", "[$&]", "poem.txt"}, "", "one [fish]\ntwo fish\nred fish\nblue fish\n", "", 0},
        {{"replace", "-gi", "O(N)?", "<$1>"}, "One two", "<n>e tw<>", "", 0},
        {{"replace", "-g", "a*", "-"}, "baab", "-b--b-", "", 0},
        {{"replace", "-gm", "^", "> "}, "a\nb", "> a\n> b", "", 0},
        {{"replace", "-g", "a$", "A", "noeol.txt"}, "", "alpha\nbetA", "", 0},
        {{"replace", "-g", "\\\\$\\\\", "x"}, "", "", "", 1},
        {{"replace", "cat", "dog", "poem.txt"}, "", kPoem, "", 1},
        {{"replace", "^", "X", "empty.txt"}, "", "X", "", 0},
        {{"replace", "a", "X", "empty.txt"}, "", "", "", 1},
        {{"replace", "b.c", "<$&>", "binary.bin"}, "", std::string("a<b\0c>d\n\xff\xfe fish\n\x80\n", 18), "", 0},
        {{"replace", "a", "$0"}, "", "",
         "zynch replace: StatusRegExpBadReference in FORMAT '$0': '$' takes '&' or a group number from 1, '\\' "
         "quotes the next byte (see 'zynch replace --help')\n", 2},
        {{"replace", "a(", "x"}, "", "",
         "zynch replace: StatusRegExpBadGroup in the pattern at offset 2\n  a(\n    ^\n", 2},
        {{"replace", "a"}, "", "", "zynch replace: missing PATTERN and FORMAT (see 'zynch replace --help')\n", 2},
        {{"replace", "a", "b", "nosuch.txt"}, "", "", "zynch replace: nosuch.txt: No such file or directory\n", 2},
        {{"replace", "a", "b", "dir"}, "", "", "zynch replace: dir: Is a directory\n", 2},

        {{"scan", "patterns.txt", "poem.txt"}, "", "1:4:fish\n3:18:red\n", "", 0},
        {{"scan", "-g", "patterns.txt", "poem.txt"}, "", "1:4:fish\n1:13:fish\n1:22:fish\n1:32:fish\n3:18:red\n"
                                                          "3:27:blue\n", "", 0},
        {{"scan", "-g", "-j", "1", "patterns.txt"}, "zz fish", "1:3:fish\n4:0:zz\n", "", 0},
        {{"scan", "patterns.txt", "noeol.txt", "dir/a.txt"}, "", "dir/a.txt:1:0:fish\n", "", 0},
        {{"scan", "patterns.txt", "empty.txt"}, "", "", "", 1},
        {{"scan", "patterns.txt", "nosuch.txt", "dir/a.txt"}, "", "dir/a.txt:1:0:fish\n",
         "zynch scan: nosuch.txt: No such file or directory\n", 2},
        {{"scan", "bad-patterns.txt", "poem.txt"}, "", "",
         "zynch scan: StatusRegExpBadGroup in bad-patterns.txt:2: the pattern at offset 3\n  a(b\n     ^\n", 2},
        {{"scan", "empty.txt", "poem.txt"}, "", "", "zynch scan: empty.txt: no pattern\n", 2},
        {{"scan", "-j", "0", "patterns.txt"}, "", "",
         "zynch scan: --threads needs a number from 1 to 4096, not '0' (see 'zynch scan --help')\n", 2},
    });
}

// Texts with many matches, beyond any batch of them: the output equals one
// replacement of the whole text in one call, also where the pattern looks
// behind its start.
TEST_F(Fixture, ReplaceBeyondTheOutputBuffer)
{
    // Lines with different numbers of matches, so that the output grows at an uneven pace. It ends
    // up a little over 600000 bytes.
    std::string text;
    for (int i = 0; text.size() < 600000; ++i)
        text += i % 7 == 0 ? "aa fish\n" : (i % 5 == 0 ? "baab red fish\n" : "one two\n");
    // Long stretches without a match, which must be copied through unchanged before, between and
    // after the replacements.
    const std::string sparse = std::string(200000, '.') + "needle" + std::string(150000, '.') + "needle";
    // An a, 100000 x's, a b and 70000 x's. Each run of x's is one match, and the format $&$&
    // doubles it, so a single replacement comes to 200000 bytes.
    const std::string runs = std::string(100000, 'x').insert(0, 1, 'a') + "b" + std::string(70000, 'x');
    const std::string as(20000, 'a');
    // The cut may fall within a line. That does no harm, because the tool and the library get the
    // same text.
    const std::string small = text.substr(0, 40000);
    // The text is borrowed: rows share the strings above, which must outlive the table.
    struct Replacement {
        const std::string* text;
        const char* pattern;
        const char* options;
        const char* format;
    };
    // For (?<=a)a on the row of a's, the first a has nothing before it and stays, and the other
    // 19999 become b. If a later search took its own start for the start of the text, one more a
    // would stay at that place, and the comparison would show it.
    const Replacement cases[] = {
        {&text, "fish", "g", "[$&]"},
        {&text, "(\\w+) (\\w+)", "g", "$2 $1"},
        {&text, "a*", "g", "-"},
        {&text, "(?=f)|b", "g", "<$&>"},
        {&text, "red", "", "RED"},
        {&sparse, "needle", "g", "$&!"},
        {&sparse, "needle", "", "N"},
        {&runs, "x+", "g", "$&$&"},
        // Patterns that look behind their start: a search resumed within the
        // text would see a text start there.
        {&as, "(?<=a)a", "g", "b"},
        {&as, "\\Ba", "g", "b"},
        {&small, "^\\w", "gm", "<$&>"},
        {&small, "(?<= )\\w+$", "gm", "[$&]"},
        {&small, "\\b\\w", "g", "_"},
        {&small, "", "g", "."},
        // A search resumed a little before a match meets it, or not.
        {&as, "\\Baa|\\baa", "g", "<$&>"},
        {&as, "\\Baaa|\\baaa", "g", "<$&>"},
    };
    for (const Replacement& c : cases) {
        writeFile(dir_ / "big.txt", *c.text);
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> args = {"replace"};
        // The option letters go behind one dash, so "gm" becomes -gm. With no letters the argument
        // is left out, since a lone dash would be read as an operand.
        if (*c.options != 0)
            args.push_back(std::string(1, '-').append(c.options));
        args.insert(args.end(), {c.pattern, c.format, "big.txt"});
        const Result r = run(args);
        // The same letters go to the library, but there it is the choice of replace_all() or
        // replace() below that decides between all matches and the first.
        const zynch::regex re(c.pattern, c.options);
        const bool every = std::string_view(c.options).find('g') != std::string_view::npos;
        const std::string expected = every ? re.replace_all(*c.text, c.format) : re.replace(*c.text, c.format);
        // Sizes first, then a plain truth test: comparing the strings with EXPECT_EQ would print
        // hundreds of kilobytes on a failure.
        EXPECT_EQ(r.out.size(), expected.size()) << c.pattern;
        EXPECT_TRUE(r.out == expected) << c.pattern;
        EXPECT_EQ(r.status, 0) << c.pattern;
    }
}

// The set search divided among threads finds what one thread finds.
TEST_F(Fixture, ScanThreads)
{
    // Seven patterns, a number that 2, 3 and 6 do not divide, so the threads cannot all get equal
    // shares.
    std::string patterns;
    for (const char* p : {"fish", "(r|bl)\\w+", "o\\w", "^t", "e$", "\\bt\\w+", "[aeiou]{2}"})
        patterns += std::string(p) + "\n";
    writeFile(dir_ / "seven.txt", patterns);
    // With -m, ^ and $ hold at each line. That is why ^t, pattern 4, matches at offset 9, the
    // start of "two" on the second line.
    const Result one = run({"scan", "-g", "-m", "-j", "1", "seven.txt", "poem.txt"});
    EXPECT_EQ(one.status, 0);
    // These two checks make sure that the reference run found something; otherwise equal but empty
    // outputs would pass the loop below.
    EXPECT_NE(one.out.find("2:18:red\n"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("4:9:t\n"), std::string::npos) << one.out;
    // The whole output is compared, so the order of the matches must not depend on the number of
    // threads either.
    for (const char* threads : {"2", "3", "6"})
        EXPECT_EQ(run({"scan", "-g", "-m", "-j", threads, "seven.txt", "poem.txt"}).out, one.out) << threads;
}

// Texts of several chunks: the chunks' searches joined give the matches of
// one search over the whole text, for the patterns searched in chunks and
// for those (matches across lines, look-behind, $) searched whole.
TEST_F(Fixture, ScanInChunks)
{
    std::string text;
    // Filler lines have no word character and no match for most patterns, but two of them in a row
    // give a match of \.\n\. across the line feed.
    const std::string filler(60, '.');
    // 3 << 19 is 1572864 bytes, that is 1.5 MiB.
    for (int i = 0; text.size() < (3 << 19); ++i)
        text += i % 7 == 0 ? "aa fish\n" : (i % 5 == 0 ? "baab red fish\n" : filler + "\n");
    writeFile(dir_ / "chunks.txt", text);
    // Among these, (?m)$ gives empty matches, (?s)fish.baab needs an "aa fish" line directly
    // before a "baab" line, as for i = 14 and 15, and h\W*$, without m, can match just once, from
    // the last h over dots and line feeds to the end.
    const char* patterns[] = {"fish\\s\\w+", "\\bb\\w+", "(?m)^a", "(?m)$", "(?<=a)b", "(?s)fish.baab",
                              "h\\W*$", "\\.\\n\\.", "(?i)B?\\w+"};
    std::string list, expected;
    // Builds the pattern file and the expected output together. The number printed is i + 1, the
    // pattern's line in the file, and the matches are listed pattern by pattern, which is also the
    // order the tool has to keep for any number of threads.
    for (std::size_t i = 0; i < std::size(patterns); ++i) {
        // A \n in a pattern is a backslash and a letter here, not a line feed, so each pattern
        // stays on one line of the file.
        list += std::string(patterns[i]) + "\n";
        const zynch::regex re(patterns[i]);
        for (const zynch::match& m : re.find_all(text)) {
            expected.append(std::to_string(i + 1)).append(":").append(std::to_string(m.position())).append(":");
            // The matched text may itself hold line feeds, so one record can take several lines;
            // for that reason the outputs are compared whole and not line by line.
            expected.append(m.str()).append("\n");
        }
    }
    writeFile(dir_ / "chunk-patterns.txt", list);
    for (const char* threads : {"1", "5"}) {
        const Result r = run({"scan", "-g", "-j", threads, "chunk-patterns.txt", "chunks.txt"});
        EXPECT_EQ(r.out.size(), expected.size()) << threads;
        EXPECT_TRUE(r.out == expected) << threads;
    }
}

TEST_F(Fixture, OtherCommands)
{
    // Some literals are split, as in "\xff\xfe" "A\0", because a hex escape takes in all hex
    // digits that follow it, and A is one. A byte order mark selects the byte order and is itself
    // converted, to EF BB BF. Bytes that are not valid UTF-8 become units of the same value: C0 80
    // gives 00C0 0080. An odd last byte is reported with status 2 after the rest was converted.
    // For split, an empty piece between two delimiters is a line, but a delimiter at the very end
    // adds none.
    runTable({
        {{"convert", "--to", "utf16be"}, "A\xc3\xa9", std::string("\0A\0\xe9", 4), "", 0},
        {{"convert", "--to", "utf16le", "utf8.txt"}, "",
         std::string("h\0\xe9\0l\0l\0o\0 \0\x3d\xd8\x00\xde\n\0", 18), "", 0},
        {{"convert", "--to", "utf16le"}, "\xc0\x80", std::string("\xc0\0\x80\0", 4), "", 0},
        {{"convert", "--to", "utf8"}, std::string("\xff\xfe" "A\0", 4), "\xef\xbb\xbf" "A", "", 0},
        {{"convert", "--to", "utf8"}, std::string("\xfe\xff\0A", 4), "\xef\xbb\xbf" "A", "", 0},
        {{"convert", "--to", "utf8", "--from", "utf16be"}, std::string("\xd8\x3d\xde\x00", 4), "\xf0\x9f\x98\x80",
         "", 0},
        {{"convert", "--to", "utf8"}, std::string("A\0B", 3), "A",
         "zynch convert: (standard input): an odd number of bytes; the last byte is not converted\n", 2},
        {{"convert", "--to", "latin1"}, "", "",
         "zynch convert: --to takes utf16le, utf16be or utf8, not 'latin1' (see 'zynch convert --help')\n", 2},
        {{"case", "upper"}, "abc \xc3\xa9\n", "ABC \xc3\xa9\n", "", 0},
        {{"case", "upper", "--utf16"}, "abc \xc3\xa9 \xc7\x85\n", "ABC \xc3\x89 \xc7\x84\n", "", 0},
        {{"case", "lower", "--latin", "poem.txt"}, "", kPoem, "", 0},
        {{"case", "lower", "--latin", "--utf16"}, "", "",
         "zynch case: --latin and --utf16 exclude each other (see 'zynch case --help')\n", 2},
        {{"case", "title"}, "", "",
         "zynch case: the direction is upper or lower, not 'title' (see 'zynch case --help')\n", 2},
        {{"hash"}, "abc", "0x00000123\n", "", 0},
        {{"hash", "--kind", "sj2"}, "abc", "0x00017862\n", "", 0},
        {{"hash", "--kind", "mscs", "--utf16"}, "abc", "0x0b873285\n", "", 0},
        {{"hash", "--kind", "mscs", "empty.txt"}, "", "0x00001505\n", "", 0},
        {{"hash", "--kind", "md5"}, "", "",
         "zynch hash: --kind takes plain, sj2 or mscs, not 'md5' (see 'zynch hash --help')\n", 2},
        {{"hash", "nosuch.txt"}, "", "", "zynch hash: nosuch.txt: No such file or directory\n", 2},
        {{"split", ",", "csv.txt"}, "", "a\nb\n\nc\n", "", 0},
        {{"split", "\\t"}, "x\ty\t", "x\ny\n", "", 0},
        {{"split", ","}, "", "", "", 0},
        {{"split", "ab"}, "", "",
         "zynch split: DELIM is one byte or one of \\t \\n \\r \\0 \\\\ \\xHH, not 'ab' (see 'zynch split --help')\n",
         2},
        {{"version", "extra"}, "", "", "zynch version: unexpected operand 'extra' (see 'zynch version --help')\n", 2},
    });
}

TEST_F(Fixture, VersionAndHelp)
{
    // The names and dates come from the library linked into this test, so the tool must be built
    // with the same one. The version and revision numbers in the expected text below are literals
    // and have to change along with the library.
    const ZynVersionRecord& v = zynch::version();
    const Result version = run({"version"});
    EXPECT_EQ(version.out, std::string(v.libraryName) + " " + v.versionText + ", built " + v.buildDate +
                               "\nversion 7.1.1 revision 37466, target " + v.targetCode + "\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(run({"--version"}).out, "zynch " + std::string(v.versionText) + ", library " + v.libraryName + "\n");
    for (const char* command : {"grep", "replace", "scan", "convert", "case", "hash", "split", "version"}) {
        const Result help = run({command, "--help"});
        // Searching backwards from position 0 can succeed at position 0 alone, so this tests that
        // the help begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: zynch ") + command, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.status, 0);
        // The two spaces before and the one after make this look for an entry in the command list
        // and not for the word somewhere in a sentence.
        EXPECT_NE(run({"--help"}).out.find(std::string("  ") + command + " "), std::string::npos);
    }
}

// Chunk ends of the streaming commands cut characters and surrogate pairs;
// the output must equal a conversion of the whole input.
TEST_F(Fixture, StreamsAcrossReadChunks)
{
    // Each round of three steps adds 10 bytes: a character of two bytes, one of four, then an a
    // and one of three.
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += i % 3 == 0 ? "\xc3\xa9" : (i % 3 == 1 ? "\xf0\x9f\x98\x80" : "a\xe2\x82\xac");
    text += "\xe2\x82";  // cut off at the very end
    const std::u16string units = zynch::to_utf16(text);
    // Takes the units as they lie in memory, which is UTF-16LE on a little-endian machine; the
    // comparison with utf16le below depends on that.
    const std::string utf16(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    EXPECT_EQ(run({"convert", "--to", "utf16le"}, text).out, utf16);
    // The input has no byte order mark and --from is not given, so this also checks that such
    // input is read as little-endian.
    EXPECT_EQ(run({"convert", "--to", "utf8"}, utf16).out, zynch::to_utf8(units));
    // With chunks of 65536 bytes, the first chunk of the unshifted text ends exactly between two
    // characters: 6553 rounds make 65530 bytes, and the next two characters fill the other 6. One,
    // two or three x's in front move that end back into the four-byte character, after its third,
    // second or first byte.
    for (std::size_t skip = 1; skip < 4; ++skip) {
        // Shift the chunk ends through every byte of the characters.
        const std::string shifted = std::string(skip, 'x') + text;
        // The expected text is made in one go: the whole input to UTF-16, changed to upper case in
        // place, then back to UTF-8.
        std::u16string upper = zynch::to_utf16(shifted);
        zynch::to_upper(std::span<char16_t>(upper));
        EXPECT_EQ(run({"case", "upper", "--utf16"}, shifted).out, zynch::to_utf8(upper)) << skip;
    }
    // Surrogates encoded one by one, the high one ending the first chunk:
    // converted whole, the two units make one pair.
    const std::string halves = std::string((1 << 16) - 3, 'x') + "\xed\xa0\x80\xed\xb0\x80";
    // The 65533 x's and the three bytes ED A0 80 fill the first 65536 bytes exactly. ED A0 80
    // stands for the unit D800 and ED B0 80 for DC00; together they are U+10000, written F0 90 80
    // 80.
    EXPECT_EQ(run({"case", "upper", "--utf16"}, halves).out, std::string((1 << 16) - 3, 'X') + "\xf0\x90\x80\x80");
}

// The tool with its standard input and output on pipes the test holds.
class Piped {
public:
    // Unlike Fixture::run(), this returns while the tool is still running, so a test can act
    // between two pieces of input or output. It does not change directory, so file operands should
    // be absolute paths. Error text is dropped unless a file is named for it.
    explicit Piped(const std::vector<std::string>& args, const fs::path& err = "/dev/null")
    {
        int in[2], out[2];
        // The ASSERT macros return from the function they stand in, which a constructor does not
        // allow, so a failure here ends the program.
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        child_ = fork();
        if (child_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd < 0 || dup2(errFd, 2) < 0)
                _exit(127);
            // The copies on 0 and 1 remain. Were the child to keep in[1], it would hold the
            // writing end of its own standard input and never see that input end.
            for (const int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            std::vector<char*> argv{const_cast<char*>(ZYNCH_TOOL)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ZYNCH_TOOL, argv.data());
            _exit(127);
        }
        // The parent drops the ends that the child uses. While it held out[1], the output pipe
        // would keep a writer and readAll() would see no end of output.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Piped()
    {
        // Closing the input first lets a tool that is still reading see the end. The destructor
        // does not wait for the child; status() does.
        closeInput();
        close(output_);
    }
    // Expects one call to take the whole text, which suits short pieces. A failure returns from
    // this method, not from the test that called it.
    void write(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
    void closeInput()
    {
        // Can be called again without effect. The reset to -1 keeps the destructor from closing a
        // number that the system may have given to another file in the meantime.
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    // Output up to `size` bytes, waiting at most 10 s for them.
    std::string read(std::size_t size)
    {
        std::string got;
        // Returns less than asked for at the end of the output, on an error or when nothing
        // arrives in time; the caller's comparison then shows what was missing. For a size of 0 it
        // returns at once without waiting.
        while (got.size() < size) {
            pollfd ready{output_, POLLIN, 0};
            // The 10 s begin anew after each piece that arrives. The poll also returns when the
            // tool has closed its end, and the read below then gives 0 and ends the loop.
            if (poll(&ready, 1, 10000) <= 0)
                break;
            char buffer[65536];
            // Takes no more than was asked for, so that further output stays in the pipe for the
            // next call.
            const ssize_t n = ::read(output_, buffer, std::min(sizeof buffer, size - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // The size is out of reach, so this reads until the tool closes its output. If the tool reads
    // standard input to its end, call closeInput() first.
    std::string readAll() { return read(std::numeric_limits<std::size_t>::max()); }
    // Waits for the tool to end and collects it, so call this once, and after its output was
    // drained: a tool stuck writing to a full pipe would not end. Signals are mapped as in
    // Fixture::run().
    int status()
    {
        int status = 0;
        waitpid(child_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t child_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// Each command writes what a piece of its input gives before the next piece
// is written.
TEST_F(Fixture, StreamsStandardInput)
{
    struct Stream {
        std::vector<std::string> args;
        // firstOut must be readable while the input is still open; secondOut is everything that
        // comes after.
        std::string first, firstOut, second, secondOut;
    };
    // A piece may give less than it holds. For "h" and C3, just the h can be converted; C3 waits
    // for A9, and the two then give E9 00. The count of grep -c is known only at the end, so its
    // firstOut is empty. For split, "a,b," ends two pieces, and c is written once the input has
    // ended.
    const Stream streams[] = {
        {{"grep", "--line-buffered", "apple"}, "apple\nplum\n", "apple\n", "apple pie\n", "apple pie\n"},
        {{"grep", "--line-buffered", "-c", "-v", "x"}, "a\n", "", "b\n", "2\n"},
        {{"replace", "-g", "a", "A"}, "banana\n", "bAnAnA\n", "apple\n", "Apple\n"},
        {{"convert", "--to", "utf16le"}, "h\xc3", std::string("h\0", 2), "\xa9\n", std::string("\xe9\0\n\0", 4)},
        {{"case", "upper"}, "abc\n", "ABC\n", "def", "DEF"},
        {{"split", ","}, "a,b,", "a\nb\n", "c\n", "c\n"},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(join(s.args));
        Piped tool(s.args);
        tool.write(s.first);
        // Reading before the second write is the point of the test: a tool that collected all its
        // input first would deliver nothing here, and the read would give up after its wait.
        EXPECT_EQ(tool.read(s.firstOut.size()), s.firstOut);
        tool.write(s.second);
        tool.closeInput();
        EXPECT_EQ(tool.readAll(), s.secondOut);
        EXPECT_EQ(tool.status(), 0);
    }
}

// A file cut short while the tool waits to write what its first block gave:
// reported as such, with status 2 and no signal.
TEST_F(Fixture, FileShrinkingWhileRead)
{
    const fs::path path = dir_ / "shrinking.txt";
    std::string text;
    // The line has 20 bytes, so the loop stops after 419431 lines at 8388620 bytes, the first
    // multiple of 20 not below 8 MiB. The message expected below contains that size, so it changes
    // with the line.
    while (text.size() < (8 << 20))
        text += "a line that matches\n";
    writeFile(path, text);
    const fs::path err = dir_ / ".shrink-err";
    Piped tool({"grep", "line", path.string()}, err);
    // Output shows the first block was read; the rest of it waits for the pipe.
    EXPECT_FALSE(tool.read(1 << 16).empty());
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    // Empties the pipe so that the tool can go on and meet the end of the file. Without this it
    // would stay in its write, and status() would wait for it forever.
    tool.readAll();
    EXPECT_EQ(tool.status(), 2);
    // Read after status(), when the tool has ended and its message is complete. Of the file,
    // 1048576 bytes had been read, which is the one block from before the cut.
    EXPECT_EQ(readFile(err), "zynch grep: " + path.string() + ": changed while being read (8388620 bytes when opened, " +
                                 std::to_string(1 << 20) + " read)\n");
}

// Matches as deep as the search thread's stack holds, a lower limit on
// request, and a search that passes its timeout.
TEST_F(Fixture, DeepAndLongSearches)
{
    std::string pairs;
    for (int i = 0; i < 10000; ++i)
        pairs += "ab";
    writeFile(dir_ / "pairs.txt", pairs + "needle\n");
    // The group has to repeat 10000 times before the needle is reached, and -o shows that the
    // match covers the whole line of 20006 bytes.
    const Result deep = run({"grep", "-o", "(ab)+needle", "pairs.txt"});
    EXPECT_EQ(deep.out, pairs + "needle\n");
    EXPECT_EQ(deep.status, 0);
    // The ^ leaves one place to start, 10000 repetitions away from the needle. Without it, a
    // search starting close to the needle would need few steps and could match within the limit.
    const Result limited = run({"grep", "-c", "--match-limit", "100", "^(ab)+needle", "pairs.txt"});
    EXPECT_EQ(limited.out, "0\n");
    // The whole match is replaced by group 2 in brackets; the line feed lies outside the match and
    // is kept.
    EXPECT_EQ(run({"replace", "-g", "(ab)+(needle)", "[$2]", "pairs.txt"}).out, "[needle]\n");

    // A negative look-ahead of two alternatives hides the failure from the
    // automaton, which reads it as empty, and a run of a splits into ones and
    // twos in exponentially many ways.
    writeFile(dir_ / "slow.txt", "fine\n" + std::string(40, 'a') + "!\n");
    // Each way of splitting fails: if it stops early, an a follows, and if it takes all 40, the
    // "!" follows, and the look-ahead rejects both. There are 165580141 ways to write 40 as a sum
    // of ones and twos, far too many for 0.3 s.
    const Result slow = run({"grep", "--timeout", "0.3", "^(a|aa)+(?!a|!)", "slow.txt"});
    EXPECT_EQ(slow.status, 2);
    EXPECT_EQ(slow.err,
              "zynch grep: slow.txt: the search from line 1 passed the timeout of 0.3 s; the pattern backtracks heavily\n");
}

}  // namespace
