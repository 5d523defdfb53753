// Texts of the pattern benchmarks: the two files of bench/data and three
// generated ones. The generators are deterministic (a fixed seed and a
// generator of our own, not a standard distribution whose output may differ
// between libraries), so every run and every machine sees the same bytes.
#ifndef ZYNCH_BENCH_TEXTS_H
#define ZYNCH_BENCH_TEXTS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common.h"

namespace zyn::bench {

// Builds each subject text whole in memory and returns it by value. The generated ones share a
// scheme: a local generator with a constant seed picks entries from static tables, and a loop
// appends finished pieces until a line count or byte target is reached. As every draw advances
// that one state, adding, dropping or reordering a draw changes the text after it. The DNA text is
// cut from a cached data file instead, and the line splitter returns views into a string its
// caller must keep alive.
class Random {
public:
    // The seed must not be zero: shifts and XORs keep a zero state at zero, so next() would return
    // 0 forever.
    explicit Random(uint64_t seed) : state_(seed) {}
    // xorshift64*: plenty for picking words.
    uint64_t next()
    {
        // Each step is invertible, so a nonzero state never turns into zero. The multiplication
        // below scrambles only the returned value; the stored state stays unmultiplied.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // Uses the top 31 bits of the draw and yields 0 to n - 1; n must not be zero. The modulo
    // favours low values by a margin too small to matter for the small n used here.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 33) % n); }
    // below(100) gives 0 to 99, so 0 is never true, 100 always is, and 20 holds for 20 of the 100
    // values.
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N])
    {
        // Every entry has about the same odds, so a table weights a value by repeating it. One
        // pick costs one draw whatever the table's length.
        return items[below(static_cast<uint32_t>(N))];
    }

private:
    uint64_t state_;
};

// The regex-redux input: the sequence lines of the FASTA file joined.
inline std::string dnaText()
{
    const std::string& fasta = dataFile("regex-redux-100000.fasta");
    std::string out;
    out.reserve(fasta.size());
    // With ">a\nGG\nTT" the header is skipped, "GG" and "TT" are appended, and the result is
    // "GGTT".
    for (size_t at = 0; at < fasta.size();) {
        size_t end = fasta.find('\n', at);
        if (end == std::string::npos)
            end = fasta.size();
        if (fasta[at] != '>')
            out.append(fasta, at, end - at);
        // Steps over the newline. After a last line without one, end is the size, so at becomes
        // size + 1 and the loop stops.
        at = end + 1;
    }
    return out;
}

// Service log lines: an ISO time stamp, a level, a worker, key=value fields
// (user, IPv4 address, method, path, status, latency), sometimes an e-mail
// address and a quoted message. About 1 line in 12 is an ERROR.
inline std::string logText(size_t lines)
{
    // Repeats set the mix: of 12 entries, 7 are INFO, 2 DEBUG, 2 WARN and 1 ERROR.
    static const char* const kLevels[] = {"INFO", "INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "WARN",
                                          "INFO", "INFO", "ERROR"};
    static const char* const kUsers[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi",
                                         "ivan", "judy", "mallory", "oscar", "peggy", "trent", "victor", "walter"};
    static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    static const char* const kPaths[] = {"/api/v1/items", "/api/v1/orders", "/login", "/static/app.js",
                                         "/api/v2/search", "/health", "/api/v1/users", "/checkout"};
    static const char* const kMessages[] = {"request served", "cache miss for the key", "slow query on the replica",
                                            "connection reset by peer", "upstream timeout after retry",
                                            "session renewed", "payload rejected: missing field",
                                            "rate limit reached for the client", "sending confirmation mail"};
    static const char* const kDomains[] = {"example.com", "mail.example.org", "corp.test", "users.example.net"};
    Random random(0x5eed1065);
    std::string out;
    out.reserve(lines * 150);
    char buffer[512];
    for (size_t line = 0; line < lines; ++line) {
        const uint32_t second = static_cast<uint32_t>(line * 7 + random.below(7));
        // Kept in a variable because the e-mail address further down must name the same user as
        // the user= field.
        const char* user = random.pick(kUsers);
        int n = std::snprintf(buffer, sizeof buffer,
                              "2026-%02u-%02uT%02u:%02u:%02u.%03uZ %s [worker-%u] user=%s ip=%u.%u.%u.%u "
                              "method=%s path=%s/%u status=%u latency_ms=%u",
                              1 + (second / 2419200) % 12, 1 + (second / 86400) % 28, (second / 3600) % 24,
                              (second / 60) % 60, second % 60, random.below(1000), random.pick(kLevels),
                              random.below(16), user, 10 + random.below(200), random.below(256), random.below(256),
                              1 + random.below(254), random.pick(kMethods), random.pick(kPaths), random.below(5000),
                              random.chance(90) ? 200 : 500 + random.below(4), random.below(2000));
        // snprintf returns the length the whole line needs, even if it had to cut it, so this
        // append relies on every line fitting in buffer. Check that when adding longer table
        // entries or fields.
        out.append(buffer, static_cast<size_t>(n));
        if (random.chance(20)) {
            n = std::snprintf(buffer, sizeof buffer, " email=%s.%u@%s", user, random.below(100),
                              random.pick(kDomains));
            out.append(buffer, static_cast<size_t>(n));
        }
        // The only newline of a record is written here, after the optional e-mail field, so the
        // text has exactly `lines` lines.
        n = std::snprintf(buffer, sizeof buffer, " msg=\"%s\"\n", random.pick(kMessages));
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Prose in four scripts: sentences of Latin-script words (some accented),
// Cyrillic, Greek and CJK words, mixed within lines as multilingual pages
// mix them.
inline std::string multilingualText(size_t bytes)
{
    static const char* const kLatin[] = {"the", "river", "morning", "Paris", "garçon", "über", "straße", "café",
                                         "naïve", "señor", "Zürich", "déjà", "année", "Kraków", "łódź", "fjord",
                                         "reading", "walking", "Holmes", "evening", "Ångström", "crème"};
    static const char* const kCyrillic[] = {"Москва", "река", "утро", "вечер", "книга", "читать", "Пушкин",
                                            "город", "дорога", "снег", "время", "человек", "слово", "Россия"};
    static const char* const kGreek[] = {"Αθήνα", "θάλασσα", "ήλιος", "λόγος", "φίλος", "νύχτα", "Ελλάδα",
                                         "ουρανός", "βιβλίο", "δρόμος", "καλημέρα", "ψυχή"};
    static const char* const kCjk[] = {"東京", "北京", "日本語", "中文", "漢字", "学生", "電車", "山川",
                                       "こんにちは", "ありがとう", "カタカナ", "한국어", "서울"};
    static const char* const kPunctuation[] = {" ", " ", " ", " ", ", ", "; ", " - "};
    Random random(0x3a11e7);
    std::string out;
    out.reserve(bytes + 256);
    // The size is tested only between sentences, so the result has at least `bytes` bytes and
    // usually runs past it. Cutting it to an exact size could split a multi-byte character.
    while (out.size() < bytes) {
        const uint32_t words = 6 + random.below(12);
        for (uint32_t w = 0; w < words; ++w) {
            // Of the ten values, 0 to 3 choose Latin, 4 and 5 Cyrillic, 6 and 7 Greek, and 8 and 9
            // CJK: 40, 20, 20 and 20 percent.
            const uint32_t script = random.below(10);
            out += script < 4 ? random.pick(kLatin) : script < 6 ? random.pick(kCyrillic)
                                                  : script < 8   ? random.pick(kGreek)
                                                                 : random.pick(kCjk);
            // The last word closes the sentence, half the time with a line break, so a line holds
            // a varying number of sentences. Other words get a separator, a plain space in 4 of 7
            // cases.
            out += w + 1 == words ? (random.chance(50) ? ".\n" : ". ") : random.pick(kPunctuation);
        }
    }
    return out;
}

// C-like source: functions with comments, string and character literals,
// numbers, calls, and documentation comments with XML-like tags.
inline std::string sourceText(size_t bytes)
{
    static const char* const kTypes[] = {"int", "size_t", "const char*", "bool", "double", "uint32_t"};
    static const char* const kNames[] = {"count", "index", "buffer", "length", "result", "value", "offset",
                                         "parse_header", "read_block", "next_token", "hash_value", "total"};
    static const char* const kTags[] = {"summary", "param", "returns", "remarks", "code"};
    static const char* const kWords[] = {"reads", "the", "next", "block", "returns", "zero", "when", "empty",
                                         "counts", "bytes", "of", "input", "buffer"};
    Random random(0xc0de);
    std::string out;
    out.reserve(bytes + 1024);
    char buffer[512];
    // The counter becomes a suffix of the function's name, so no two definitions share one. The
    // size is tested only here, so the text ends with a complete function and may exceed `bytes`.
    for (uint32_t function = 0; out.size() < bytes; ++function) {
        // Drawn once so that the opening and closing tags match.
        const char* tag = random.pick(kTags);
        int n = std::snprintf(buffer, sizeof buffer, "/// <%s>%s %s %s %s</%s>\n", tag, random.pick(kWords),
                              random.pick(kWords), random.pick(kWords), random.pick(kWords), tag);
        out.append(buffer, static_cast<size_t>(n));
        n = std::snprintf(buffer, sizeof buffer, "static %s %s_%u(%s %s, %s %s)\n{\n", random.pick(kTypes),
                          random.pick(kNames), function, random.pick(kTypes), random.pick(kNames),
                          random.pick(kTypes), random.pick(kNames));
        out.append(buffer, static_cast<size_t>(n));
        const uint32_t statements = 3 + random.below(8);
        for (uint32_t s = 0; s < statements; ++s) {
            // Drawn before the switch because some statements use the same name twice, such as the
            // loop bound and the call argument in case 2.
            const char* name = random.pick(kNames);
            switch (random.below(6)) {
            case 0:
                n = std::snprintf(buffer, sizeof buffer, "    if (%s == %u) {\n        return \"%s %s\";\n    }\n",
                                  name, random.below(1000), random.pick(kWords), random.pick(kWords));
                break;
            case 1:
                n = std::snprintf(buffer, sizeof buffer, "    %s += %s[%u] * 0x%X;  // %s %s\n", name,
                                  random.pick(kNames), random.below(64), random.below(65536), random.pick(kWords),
                                  random.pick(kWords));
                break;
            case 2:
                n = std::snprintf(buffer, sizeof buffer, "    for (int i = 0; i < %s; ++i)\n        %s(%s, '%c');\n",
                                  name, random.pick(kNames), name, static_cast<char>('a' + random.below(26)));
                break;
            case 3:
                n = std::snprintf(buffer, sizeof buffer, "    %s %s = %s(%s, %u.%u);\n", random.pick(kTypes), name,
                                  random.pick(kNames), random.pick(kNames), random.below(100), random.below(100));
                break;
            case 4:
                n = std::snprintf(buffer, sizeof buffer, "    // TODO(%s): %s %s %s\n", random.pick(kNames),
                                  random.pick(kWords), random.pick(kWords), random.pick(kWords));
                break;
            default:
                // The doubled percent sign leaves a literal %d in the text: for count the line
                // reads log_message('I', "count=%d", count);
                n = std::snprintf(buffer, sizeof buffer, "    log_message('%s', \"%s=%%d\", %s);\n",
                                  random.chance(50) ? "I" : "E", name, name);
                break;
            }
            // Shared by all the cases, so each one must fill buffer and set n; otherwise the
            // previous piece would be appended again.
            out.append(buffer, static_cast<size_t>(n));
        }
        out += "    return 0;\n}\n\n";
    }
    return out;
}

// The lines of a text without their line ends ("\n" or "\r\n"), as a
// line-oriented tool hands them to its pattern.
inline std::vector<std::string_view> splitLines(const std::string& text)
{
    // The views point into text's own storage: the string must outlive them and stay unmodified,
    // so don't pass a temporary and keep the result.
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = end;
        // The test against at keeps an empty line from reading the byte before its start, which
        // for the first line lies outside the text. At most one '\r' is dropped per line.
        if (stop > at && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.data() + at, stop - at);
        // Continues from end, not stop, to pass both the '\r' and the '\n'. "a\r\n\nb" gives "a",
        // "" and "b"; a final newline adds no empty line, and an empty text gives no lines.
        at = end + 1;
    }
    return lines;
}

}  // namespace zyn::bench

#endif
