// Randomized differential test against the PCRE2 interpreter (8-bit, non-UTF,
// no JIT): generated patterns, short ASCII subjects over a small alphabet, the
// single search and the all-matches search, whole match and every group.
//
// Constructs generated (their meaning is the same in both engines):
//
//   | construct                              | notes                                  |
//   |----------------------------------------|----------------------------------------|
//   | literals a b c A B 1 - _ space, \n     |                                        |
//   | . \d \D \w \W \s \S                    | subjects hold no vertical tab          |
//   | [..] [^..]: letters, ranges, \d \w \s  | POSIX alpha digit alnum upper lower    |
//   |   \W, POSIX names and [:^..:]          |   space word xdigit blank              |
//   | ^ $ \A \z \Z \b \B                     | not quantified                         |
//   | * + ? {n} {n,} {n,m} and lazy forms    | on one-character items, back-          |
//   |                                        |   references and groups                |
//   | (..) (?:..) (?>..) (?i:..) (?-i:..)    |                                        |
//   |   (?m:..) (?s:..), option settings     |                                        |
//   | (?=..) (?!..)                          | not quantified                         |
//   | (?<=..) (?<!..)                        | alternatives of one fixed length, no   |
//   |                                        |   back-references inside               |
//   | \1 .. \9                               | to a group closed before the reference |
//   | (?(n)..|..) (?(?=..)..|..)             | n a group closed before the condition  |
//   | | at every level, empty alternatives   |                                        |
//   | options i m s, with and without g      |                                        |
//
// Excluded, with the reason:
//   - A back-reference or condition inside the group it names: this library
//     sets a group to the empty string at the point it is entered, so '(a\1)'
//     matches 'a' here and nothing in PCRE2, where the group is still unset.
//   - A group that can match the empty string repeated with a minimum above
//     1 or a bounded maximum above 1: here an empty repetition ends the
//     repetitions at once, PCRE2 runs the counted copies on, and the two
//     backtrack in a different order ('(|a){1,2}' with g on 'a' gives group 1
//     {1,0} here, {0,1} in PCRE2).
//   - A once-only group that can match the empty string with a minimum of 0:
//     here an empty repetition is left without trying zero repetitions, so
//     '(?>())*(?(1)})' on '' finds nothing; PCRE2 tries zero and matches.
//   - A lazy quantifier in a run of equal character types ('.', '\d', ..):
//     the compiler folds the run into one greedy repeat, so '..??' and
//     '\d\d*?' are greedy here. '(?:.)' is removed and joins such a run
//     ('(?:.).??' is greedy too), so '(?:' never follows a one-character
//     item; a class of one class escape or '[:word:]' becomes that escape.
//   - A maximum of 0 on a group: PCRE2 10.42 then finds no match at all in
//     some patterns, a fault of its own ('a(|b){0}' on 'a', '(a|\Ab){0}.' on
//     '\nc'; 'a(?:|b){0}' and '(a|b){0}.' match).
//   - Quantified look-arounds: a minimum of 0 drops the assertion here, while
//     PCRE2 still runs it and keeps the groups it sets ('(?=(a))?').
//   - Quantified anchors: '^*' and '\b{2}' compile here by a rule of their own.
//   - '{,m}' and '{}': quantifiers here, literal text in this PCRE2 version.
//   - '\G': the start of the text here, the start of each search in PCRE2.
//   - '[:punct:]', '[:graph:]', '[:print:]', '[:cntrl:]': ranges that differ
//     from PCRE2's (punct includes the space; bytes 128-255 are members).
//   - Vertical tab in subjects: not a space character here.
//   - Look-behind alternatives of different lengths, back-references inside a
//     look-behind: compile errors here.
//   - Option x, '\Q..\E', comments: only spelling, and a quantifier after a
//     literal run split by them repeats nothing here.
//   - Octal and multi-digit escapes (so no digit right after '\1'), '\x{..}',
//     '\p', '\X', '\C', case folding outside ASCII: subjects are ASCII and
//     PCRE2 runs in non-UTF mode.
//   - Possessive quantifiers, named groups, '\K', verbs, recursion: not part of
//     this pattern language.
//
// ZYNCH_DIFF_ITERATIONS sets the number of patterns (default: a short run for
// CI), ZYNCH_DIFF_SEED the seed. A disagreement is shrunk to a small pattern
// and subject before it is reported.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "regex/search.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::test::CompiledPattern;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int64_t envNumber(const char* name, int64_t fallback)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    return std::strtoll(value, nullptr, 10);
}

// ---------------------------------------------------------------- generator

// A bracket class of a single class escape or word name, which the compiler
// may turn into that escape: it then joins a run of equal character types.
bool oneTypeClass(const std::string& text)
{
    if (text.size() < 4 || text[0] != '[' || text.back() != ']')
        return false;
    std::string inside = text.substr(1, text.size() - 2);
    if (inside[0] == '^')
        inside.erase(0, 1);
    return (inside.size() == 2 && inside[0] == '\\' && std::string("dDwWsS").find(inside[1]) != std::string::npos) ||
           inside == "[:word:]" || inside == "[:^word:]";
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    std::string pattern()
    {
        groups_ = 0;
        open_.clear();
        lastType_ = 0;
        std::string out = alternation(0);
        return out;
    }

    std::string options()
    {
        std::string out;
        if (chance(25))
            out += 'i';
        if (chance(25))
            out += 'm';
        if (chance(25))
            out += 's';
        return out;
    }

    std::string subject()
    {
        static const char kAlphabet[] = "aaaabbbcAB1 \n_-";
        const int length = below(11);
        std::string out;
        for (int k = 0; k < length; ++k)
            out += kAlphabet[below(sizeof kAlphabet - 1)];
        return out;
    }

    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::string pick(std::initializer_list<const char*> items)
    {
        const int k = below(static_cast<int>(items.size()));
        return *(items.begin() + k);
    }

    // Every function below returns pattern text and leaves in nullable_
    // whether that text can match the empty string (conservatively true).
    std::string alternation(int depth)
    {
        std::string out = sequence(depth);
        bool nullable = nullable_;
        while (chance(depth == 0 ? 20 : 30)) {
            out += '|' + sequence(depth);
            nullable = nullable || nullable_;
        }
        nullable_ = nullable;
        lastType_ = 0;
        return out;
    }

    std::string sequence(int depth)
    {
        std::string out;
        bool nullable = true;
        const int items = below(4) + (depth == 0 ? 1 : 0);
        lastType_ = 0;
        for (int k = 0; k < items; ++k) {
            std::string next = item(depth);
            // '\1' and a digit would read as one escape.
            if (out.size() >= 2 && out[out.size() - 2] == '\\' && isDigit(out.back()) &&
                isDigit(next[0]))
                out += "(?:)";
            out += next;
            nullable = nullable && nullable_;
        }
        nullable_ = nullable;
        return out;
    }

    std::string item(int depth)
    {
        const int roll = below(100);
        const char before = lastType_;
        lastType_ = 0;
        if (roll < 45)
            return runItem(before);
        if (roll < 52)
            return zeroWidth(anchor());
        if (roll < 57)
            return backReference(before);
        if (roll < 59)
            return zeroWidth(pick({"(?i)", "(?-i)", "(?m)", "(?s)", "(?-s)"}));
        if (depth >= 3)
            return runItem(before);
        if (roll < 84)
            return group(depth, before);
        if (roll < 90)
            return zeroWidth(lookaround(depth));
        if (roll < 94)
            return zeroWidth(lookbehind());
        return condition(depth);
    }

    // A quantified one-character item. Equal character types in a row fold
    // into one greedy repeat (see the exclusions): no lazy quantifier in such
    // a run.
    std::string runItem(char before)
    {
        std::string unit = oneCharacter();
        const char type = typeOf(unit);
        if (joins(type, before) && lastLazy_)
            unit = "a";
        std::string out = quantified(unit, false, Minimum::Any, joins(typeOf(unit), before));
        lastType_ = typeOf(unit);
        lastLazy_ = out.back() == '?' && out.size() > unit.size() + 1;
        return out;
    }

    static bool joins(char type, char before)
    {
        return type != 0 && before != 0 && (type == before || type == '*' || before == '*');
    }

    // '.' or the letter of a class escape; '*' for a class of one class
    // escape, which the compiler may turn into that escape.
    static char typeOf(const std::string& unit)
    {
        if (unit == ".")
            return '.';
        if (oneTypeClass(unit))
            return '*';
        return unit.size() == 2 && unit[0] == '\\' && std::string("dDwWsS").find(unit[1]) != std::string::npos
                   ? unit[1]
                   : 0;
    }

    std::string zeroWidth(const std::string& text)
    {
        nullable_ = true;
        return text;
    }

    std::string literal()
    {
        return pick({"a", "a", "b", "b", "c", "A", "B", "1", "-", "_", " ", "\\n"});
    }

    std::string oneCharacter()
    {
        nullable_ = false;
        const int roll = below(100);
        if (roll < 55)
            return literal();
        if (roll < 65)
            return ".";
        if (roll < 80)
            return pick({"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"});
        return bracketClass();
    }

    std::string bracketClass()
    {
        std::string out = chance(30) ? "[^" : "[";
        const int members = below(3) + 1;
        for (int k = 0; k < members; ++k) {
            const int roll = below(100);
            if (roll < 40)
                out += pick({"a", "b", "c", "A", "1", "_", " ", "\\n"});
            else if (roll < 65)
                out += pick({"a-b", "a-c", "A-Z", "b-z", "0-9", "A-c"});
            else if (roll < 80)
                out += pick({"\\d", "\\w", "\\s", "\\W"});
            else
                out += pick({"[:alpha:]", "[:digit:]", "[:alnum:]", "[:upper:]", "[:lower:]", "[:space:]",
                             "[:word:]", "[:xdigit:]", "[:blank:]", "[:^alpha:]", "[:^digit:]", "[:^lower:]"});
        }
        return out + ']';
    }

    std::string anchor() { return pick({"^", "$", "\\A", "\\z", "\\Z", "\\b", "\\B"}); }

    // A quantifier for the item just generated. A group that can match the
    // empty string gets a minimum of at most 1 and a maximum of at most 1 or
    // none (see the exclusions).
    enum class Minimum { Any, One };

    std::string quantified(const std::string& item, bool isGroup = false, Minimum minimum = Minimum::Any,
                           bool greedy = false)
    {
        if (!chance(35))
            return item;
        if (minimum == Minimum::One)
            return item + pick({"+", "{1}", "{1,}", "{1,1}"}) + (chance(30) ? "?" : "");
        const bool emptyGroup = isGroup && nullable_;
        const int cap = emptyGroup ? 2 : 3;
        int low = 0;
        std::string q;
        switch (below(6)) {
        case 0: q = "*"; break;
        case 1: q = "+"; low = 1; break;
        case 2: q = "?"; break;
        case 3: low = isGroup ? 1 + below(cap - 1) : below(cap); q = "{" + std::to_string(low) + "}"; break;
        case 4: low = below(cap); q = "{" + std::to_string(low) + ",}"; break;
        default:
            low = below(cap);
            const int high = emptyGroup ? 1 : low + below(3) + (isGroup ? 1 : 0);
            q = "{" + std::to_string(low) + "," + std::to_string(high) + "}";
        }
        if (!greedy && chance(30))
            q += '?';
        nullable_ = nullable_ || low == 0;
        return item + q;
    }

    // A group that is closed and not open around the current position.
    int closedGroup()
    {
        std::vector<int> closed;
        for (int g = 1; g <= groups_; ++g) {
            bool isOpen = false;
            for (int o : open_)
                isOpen = isOpen || o == g;
            if (!isOpen)
                closed.push_back(g);
        }
        return closed.empty() ? 0 : closed[static_cast<size_t>(below(static_cast<int>(closed.size())))];
    }

    std::string backReference(char before)
    {
        const int g = closedGroup();
        if (g == 0)
            return runItem(before);
        nullable_ = true;
        return quantified("\\" + std::to_string(g), false, Minimum::Any);
    }

    std::string group(int depth, char before)
    {
        const int roll = below(100);
        std::string body;
        std::string open;
        if (roll < 55 && groups_ < 9) {
            const int index = ++groups_;
            open_.push_back(index);
            body = alternation(depth + 1);
            open_.pop_back();
            open = "(";
        } else {
            // '(?:' with a simple body is removed by the compiler, so it may
            // join a run of equal character types: keep it out of such runs.
            const bool plain = roll < 75 && before == 0;
            open = plain ? "(?:" : roll < 87 ? "(?>" : pick({"(?i:", "(?-i:", "(?m:", "(?s:"});
            body = alternation(depth + 1);
            if (plain) {
                std::string out = quantified(open + body + ")", true);
                lastType_ = '*';
                lastLazy_ = true;
                return out;
            }
        }
        return quantified(open + body + ")", true, open == "(?>" && nullable_ ? Minimum::One : Minimum::Any);
    }

    std::string lookaround(int depth)
    {
        return (chance(50) ? "(?=" : "(?!") + alternation(depth + 1) + ")";
    }

    // Alternatives of one fixed length, made of one-character items, counted
    // repeats of them, anchors and at most one capturing group.
    std::string lookbehind()
    {
        const int length = below(3) + 1;
        const int alternatives = below(2) + 1;
        std::string out = chance(50) ? "(?<=" : "(?<!";
        for (int a = 0; a < alternatives; ++a) {
            if (a > 0)
                out += '|';
            int left = length;
            bool captured = false;
            while (left > 0) {
                if (chance(15))
                    out += anchor();
                const int n = left > 1 && chance(20) ? 2 : 1;
                std::string unit = n == 2 ? oneCharacter() + "{2}" : oneCharacter();
                if (!captured && groups_ < 9 && chance(20)) {
                    captured = true;
                    ++groups_;
                    unit = "(" + unit + ")";
                }
                out += unit;
                left -= n;
            }
        }
        return out + ")";
    }

    std::string condition(int depth)
    {
        std::string out = "(?(";
        const int g = closedGroup();
        if (g != 0 && chance(60))
            out += std::to_string(g) + ")";
        else
            out += std::string(chance(50) ? "?=" : "?!") + oneCharacter() + ")";
        out += sequence(depth + 1);
        if (chance(60))
            out += '|' + sequence(depth + 1);
        nullable_ = true;
        return quantified(out + ")", true);
    }

    std::mt19937_64 rng_;
    int groups_ = 0;
    std::vector<int> open_;
    bool nullable_ = false;
    char lastType_ = 0;
    bool lastLazy_ = false;
};

// ------------------------------------------------------------------ engines

std::string record(int64_t start, int64_t length)
{
    return start < 0 ? std::string("-") : std::to_string(start) + ',' + std::to_string(length);
}

struct Outcome {
    bool valid = true;  // false: PCRE2 stopped at a resource limit
    std::string records;
};

class Pcre2Pattern {
public:
    Pcre2Pattern(const std::string& pattern, const std::string& options)
    {
        // Without its optimisations, which have faults of their own in this
        // version: auto-possessification ('( *(?>|(c))(\W))' on ' ') and the
        // start-of-match analysis ('(?=(?:\s| b){0,0}?(?(?!.)a))' on 'xy').
        uint32_t flags = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE;
        for (char c : options) {
            flags |= c == 'i' ? PCRE2_CASELESS : 0;
            flags |= c == 'm' ? PCRE2_MULTILINE : 0;
            flags |= c == 's' ? PCRE2_DOTALL : 0;
        }
        pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(compileContext, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), flags, &error, &offset,
                              compileContext);
        pcre2_compile_context_free(compileContext);
        if (code_ == nullptr)
            return;
        data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        context_ = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context_, 200000);
        uint32_t captures = 0;
        pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
        groups_ = static_cast<int>(captures) + 1;
    }

    ~Pcre2Pattern()
    {
        pcre2_match_context_free(context_);
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }

    Pcre2Pattern(const Pcre2Pattern&) = delete;
    Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

    bool compiled() const { return code_ != nullptr; }
    int groups() const { return groups_; }

    // The leftmost match, or with `global` every match as the library's own
    // all-matches search steps: after an empty match the same position once
    // more for a non-empty match, else one byte on.
    Outcome find(const std::string& subject, bool global) const
    {
        Outcome out;
        const auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
        PCRE2_SIZE offset = 0;
        uint32_t options = 0;
        while (offset <= subject.size()) {
            const int rc = pcre2_match(code_, text, subject.size(), offset, options, data_, context_);
            if (rc == PCRE2_ERROR_NOMATCH) {
                if (options == 0)
                    break;
                options = 0;
                ++offset;
                continue;
            }
            if (rc < 0) {
                out.valid = false;
                return out;
            }
            const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data_);
            for (int k = 0; k < groups_; ++k) {
                if (!out.records.empty())
                    out.records += ' ';
                const PCRE2_SIZE start = vector[2 * k];
                out.records += start == PCRE2_UNSET ? record(-1, -1)
                                                    : record(static_cast<int64_t>(start),
                                                             static_cast<int64_t>(vector[2 * k + 1] - start));
            }
            if (!global)
                break;
            offset = vector[1];
            options = vector[0] == vector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        }
        return out;
    }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
    pcre2_match_context* context_ = nullptr;
    int groups_ = 0;
};

// This library's result in the same form: the single search through the
// export, the all-matches search through the driver's all-groups view, which
// reports the whole match of every match as well.
std::string ours(ZynPatternState* state, const std::string& subject, int groups, bool global)
{
    const int32_t capacity = global ? groups * static_cast<int32_t>(2 * subject.size() + 4) : groups;
    std::vector<ZynMatchRecord> records(static_cast<size_t>(capacity));
    int32_t count = capacity;
    const auto text = reinterpret_cast<const Zyn8u*>(subject.data());
    const auto length = static_cast<int32_t>(subject.size());
    const ZynStatus status = global ? zyn::regex::search(text, length, state, records.data(), &count, true)
                                    : zynsRegExpFind_8u(text, length, state, records.data(), &count);
    if (status != StatusOk)
        return "status " + std::to_string(status);
    return zyn::test::describe(text, records.data(), count);
}

struct Verdict {
    bool comparable = false;  // both compiled and PCRE2 finished
    bool agree = true;
    std::string mine;
    std::string theirs;
};

Verdict compare(const std::string& pattern, const std::string& options, const std::string& subject, bool global)
{
    Verdict v;
    const Pcre2Pattern reference(pattern, options);
    CompiledPattern compiled(pattern, (options + (global ? "g" : "")).c_str());
    if (!reference.compiled() || compiled.status() != StatusOk) {
        v.comparable = true;
        v.agree = false;  // the generator writes only patterns both accept
        v.mine = "compile status " + std::to_string(compiled.status());
        v.theirs = reference.compiled() ? "compiles" : "compile error";
        return v;
    }
    const Outcome expected = reference.find(subject, global);
    if (!expected.valid)
        return v;
    v.comparable = true;
    v.theirs = expected.records;
    v.mine = ours(compiled.state(), subject, reference.groups(), global);
    v.agree = v.mine == v.theirs;
    return v;
}

// Whether a pattern lies in the generated subset. The shrinker deletes text
// and must not wander into an excluded construct: a quantified anchor or
// look-around, '{}', '{,', '\G', a reference from inside the group it names,
// a group that can match empty repeated with a minimum or a bounded maximum
// above 1, a group with a maximum of 0, or a lazy quantifier in a run of equal character types.
class SubsetCheck {
public:
    explicit SubsetCheck(const std::string& pattern) : p_(pattern) {}

    bool run()
    {
        frames_.push_back({});
        for (k_ = 0; k_ < p_.size(); ++k_) {
            if (!step())
                return false;
        }
        commit();
        return !bad_ && frames_.size() == 1;
    }

private:
    enum class Kind { None, Plain, BackReference, Group, ZeroWidth };
    struct Frame {
        int capture = 0;
        bool zeroWidth = false;  // a look-around
        bool sequence = true;
        bool any = false;
        bool once = false;   // (?>
        bool plain = false;  // (?:
    };

    char at(size_t k) const { return k < p_.size() ? p_[k] : '\0'; }

    void commit()
    {
        if (kind_ != Kind::None) {
            frames_.back().sequence = frames_.back().sequence && nullable_;
            previousType_ = type_;
            previousLazy_ = lazy_;
        }
        kind_ = Kind::None;
        type_ = 0;
        lazy_ = false;
    }

    void begin(Kind kind, bool nullable, char type = 0)
    {
        commit();
        bad_ = bad_ || (joins(type, previousType_) && previousLazy_);
        kind_ = kind;
        nullable_ = nullable;
        type_ = type;
    }

    void endRun()
    {
        commit();
        previousType_ = 0;
    }

    static bool joins(char type, char before)
    {
        return type != 0 && before != 0 && (type == before || type == '*' || before == '*');
    }

    bool isOpen(int group) const
    {
        for (const Frame& f : frames_)
            if (f.capture == group)
                return true;
        return false;
    }

    bool step()
    {
        const char c = p_[k_];
        if (c == '\\') {
            const char e = at(++k_);
            if (e == 'G' || e == '\0')
                return false;
            if (e >= '1' && e <= '9') {
                begin(Kind::BackReference, true);
                return !isOpen(e - '0') && !isDigit(at(k_ + 1));
            }
            begin(std::string("AzZbB").find(e) != std::string::npos ? Kind::ZeroWidth : Kind::Plain,
                  std::string("AzZbB").find(e) != std::string::npos,
                  std::string("dDwWsS").find(e) != std::string::npos ? e : 0);
            return true;
        }
        if (c == '[') {
            size_t k = k_ + 1;
            k += at(k) == '^' ? 1 : 0;
            k += at(k) == ']' ? 1 : 0;
            for (; k < p_.size() && p_[k] != ']'; ++k) {
                if (p_[k] == '\\')
                    ++k;
                else if (p_[k] == '[' && at(k + 1) == ':') {
                    const size_t close = p_.find(":]", k + 2);
                    if (close == std::string::npos)
                        return false;
                    k = close + 1;
                }
            }
            if (k >= p_.size())
                return false;
            begin(Kind::Plain, false, oneTypeClass(p_.substr(k_, k - k_ + 1)) ? '*' : 0);
            k_ = k;
            return true;
        }
        if (c == '(')
            return open();
        if (c == ')') {
            endRun();
            if (frames_.size() < 2)
                return false;
            const Frame f = frames_.back();
            frames_.pop_back();
            kind_ = f.zeroWidth ? Kind::ZeroWidth : Kind::Group;
            once_ = f.once;
            if (f.plain) {
                type_ = '*';
                lazy_ = true;
            }
            nullable_ = f.zeroWidth || f.sequence || f.any;
            return true;
        }
        if (c == '|') {
            endRun();
            Frame& f = frames_.back();
            f.any = f.any || f.sequence;
            f.sequence = true;
            return true;
        }
        if (c == '*' || c == '+' || c == '?' || (c == '{' && (isDigit(at(k_ + 1)) || at(k_ + 1) == ',' ||
                                                              at(k_ + 1) == '}')))
            return quantifier();
        begin(c == '^' || c == '$' ? Kind::ZeroWidth : Kind::Plain, c == '^' || c == '$', c == '.' ? '.' : 0);
        return true;
    }

    bool open()
    {
        commit();
        const char before = previousType_;
        endRun();
        Frame f;
        if (at(k_ + 1) != '?') {
            f.capture = ++captures_;
        } else if (at(k_ + 2) == '=' || at(k_ + 2) == '!') {
            f.zeroWidth = true;
            k_ += 2;
        } else if (at(k_ + 2) == '<') {
            f.zeroWidth = true;
            k_ += 3;
        } else if (at(k_ + 2) == '(') {
            if (isDigit(at(k_ + 3))) {
                size_t k = k_ + 3;
                int group = 0;
                while (isDigit(at(k)))
                    group = group * 10 + (p_[k++] - '0');
                if (isOpen(group) || at(k) != ')')
                    return false;
                k_ = k;
            } else {
                k_ += 1;  // the condition's look-around opens at the next '('
            }
            f.sequence = true;
            frames_.push_back(f);
            // A condition may always take its empty branch.
            frames_.back().any = true;
            return true;
        } else {
            size_t k = k_ + 2;
            while (std::string("imsx-").find(at(k)) != std::string::npos && at(k) != '\0')
                ++k;
            if (at(k) == ')') {
                k_ = k;
                kind_ = Kind::ZeroWidth;
                nullable_ = true;
                return true;
            }
            if (at(k) != ':' && at(k) != '>')
                return false;
            f.once = at(k) == '>';
            f.plain = at(k) == ':' && k == k_ + 2;
            if (f.plain && before != 0)
                return false;
            k_ = k;
        }
        frames_.push_back(f);
        return true;
    }

    bool quantifier()
    {
        if (kind_ == Kind::None || kind_ == Kind::ZeroWidth)
            return false;
        int low = 0;
        bool bounded = false;
        int high = 1;
        if (p_[k_] == '{') {
            if (at(k_ + 1) == '}' || at(k_ + 1) == ',')
                return false;
            size_t k = k_ + 1;
            while (isDigit(at(k)))
                low = low * 10 + (p_[k++] - '0');
            high = low;
            bounded = true;
            if (at(k) == ',') {
                ++k;
                bounded = isDigit(at(k));
                high = 0;
                while (isDigit(at(k)))
                    high = high * 10 + (p_[k++] - '0');
            }
            if (at(k) != '}')
                return false;
            k_ = k;
        } else {
            low = p_[k_] == '+' ? 1 : 0;
            bounded = p_[k_] == '?';
        }
        if (kind_ == Kind::Group && ((nullable_ && (low > 1 || (bounded && high > 1))) || (bounded && high == 0)))
            return false;
        if (kind_ == Kind::Group && once_ && nullable_ && low == 0)
            return false;
        if (at(k_ + 1) == '?') {
            ++k_;
            lazy_ = true;
            if (joins(type_, previousType_))
                return false;
        }
        nullable_ = nullable_ || low == 0;
        commit();
        return true;
    }

    const std::string& p_;
    size_t k_ = 0;
    std::vector<Frame> frames_;
    int captures_ = 0;
    Kind kind_ = Kind::None;
    bool nullable_ = false;
    char type_ = 0;  // '.' or the letter of \d \D \w \W \s \S
    bool lazy_ = false;
    char previousType_ = 0;
    bool previousLazy_ = false;
    bool once_ = false;
    bool bad_ = false;
};

bool inSubset(const std::string& pattern) { return SubsetCheck(pattern).run(); }

// Greedy shrinking: drop characters and spans of the pattern, characters of
// the subject and option letters while the two engines still disagree.
void shrink(std::string& pattern, std::string& options, std::string& subject, bool global)
{
    const auto disagrees = [&](const std::string& p, const std::string& o, const std::string& s) {
        if (!inSubset(p))
            return false;
        const Verdict v = compare(p, o, s, global);
        return v.comparable && !v.agree && v.mine.rfind("compile", 0) != 0 && v.theirs != "compile error";
    };
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t span = pattern.size(); span >= 1 && !progress; --span)
            for (size_t at = 0; at + span <= pattern.size() && !progress; ++at) {
                std::string p = pattern;
                p.erase(at, span);
                if (disagrees(p, options, subject)) {
                    pattern = p;
                    progress = true;
                }
            }
        for (size_t at = 0; at < subject.size() && !progress; ++at) {
            std::string s = subject;
            s.erase(at, 1);
            if (disagrees(pattern, options, s)) {
                subject = s;
                progress = true;
            }
        }
        for (size_t at = 0; at < options.size() && !progress; ++at) {
            std::string o = options;
            o.erase(at, 1);
            if (disagrees(pattern, o, subject)) {
                options = o;
                progress = true;
            }
        }
    }
}

std::string printable(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

TEST(RegexPcre2, GeneratedPatternsAgree)
{
    const int64_t iterations = envNumber("ZYNCH_DIFF_ITERATIONS", 10000);
    const auto seed = static_cast<uint64_t>(envNumber("ZYNCH_DIFF_SEED", 20240609));
    Generator gen(seed);
    int failures = 0;
    int64_t compared = 0;
    for (int64_t n = 0; n < iterations && failures < 10; ++n) {
        const std::string pattern = gen.pattern();
        const std::string options = gen.options();
        ASSERT_TRUE(inSubset(pattern)) << pattern;
        for (int s = 0; s < 6 && failures < 10; ++s) {
            const std::string subject = gen.subject();
            for (bool global : {false, true}) {
                const Verdict v = compare(pattern, options, subject, global);
                compared += v.comparable ? 1 : 0;
                if (v.agree)
                    continue;
                ++failures;
                std::string p = pattern, o = options, t = subject;
                shrink(p, o, t, global);
                const Verdict small = compare(p, o, t, global);
                ADD_FAILURE() << "pattern '" << pattern << "' options '" << options << (global ? "g" : "")
                              << "' subject '" << printable(subject) << "': ours " << v.mine << ", PCRE2 "
                              << v.theirs << "\n  shrunk: '" << p << "' options '" << o << (global ? "g" : "")
                              << "' subject '" << printable(t) << "': ours " << small.mine << ", PCRE2 "
                              << small.theirs;
            }
        }
    }
    std::printf("seed %llu: %lld comparisons\n", static_cast<unsigned long long>(seed),
                static_cast<long long>(compared));
}

// A repeat followed by each kind of thing its continuation can begin with
// (a literal, a class, a character type, a back-reference, an assertion, a
// look-ahead), directly, behind group ends and with the copy still changing:
// the matcher passes over positions where that beginning cannot match, and
// must pass over exactly those.
TEST(RegexPcre2, RepeatsBeforeTheirContinuationAgree)
{
    const char* const items[] = {"a", "[ab]", "\\w", "\\s", ".", "[^a ]", "\\d", "(?:a|b)", "(a|B)", "\\1"};
    const char* const quantifiers[] = {"*", "+", "?", "{2,}", "*?", "+?", "{1,3}"};
    const char* const continuations[] = {"\\1",  "\\1+", "\\1*", "b",     "ab",    "[bc]", "\\s+",
                                         "\\W",  "\\d?a", "\\b",  "$",     "(?i)B", "\\1?b", "\\1\\b",
                                         "(?=a)", "(?=[ab]\\1)", "(?=\\s|b)", "(?=\\1)", "(?=(?i)b)"};
    // %r is the repeat, %c the continuation; group 1 is the repeat's own
    // group, a group before it, or a union repeated as an item; the last
    // shape holds a copy from the previous round while the repeat runs.
    const char* const shapes[] = {"%r%c", "(%r)%c", "([ab ])%r%c", "((%r))%c", "(?:(%r))x?%c", "([aB]|b)%r%c",
                                  "(?:%r%c )+"};
    std::mt19937_64 random(20270101);
    const std::string alphabet = "aabbAB 1_\n";
    const char* const doubled[] = {"aa BBB a", "aBaB aB aBbb ", "ab ab  b\nb", "1 1_a_aAa"};
    int failures = 0;
    for (const char* shape : shapes)
        for (const char* item : items)
            for (const char* quantifier : quantifiers)
                for (const char* continuation : continuations) {
                    std::string pattern = shape;
                    const std::string repeat = std::string(item) + quantifier;
                    pattern.replace(pattern.find("%r"), 2, repeat);
                    pattern.replace(pattern.find("%c"), 2, continuation);
                    bool hasGroup = false;
                    for (size_t k = 0; k + 1 < pattern.size(); ++k)
                        hasGroup = hasGroup || (pattern[k] == '(' && pattern[k + 1] != '?');
                    if (!inSubset(pattern) || (!hasGroup && pattern.find("\\1") != std::string::npos))
                        continue;
                    for (const char* options : {"", "i"})
                        for (int s = 0; s < 6 && failures < 10; ++s) {
                            // Half the subjects repeat their pieces, as the
                            // back-references want.
                            std::string subject = s < 4 ? doubled[s] : "";
                            for (size_t k = s < 4 ? 0 : random() % 17; k > 0; --k)
                                subject += alphabet[random() % alphabet.size()];
                            for (bool global : {false, true}) {
                                const Verdict v = compare(pattern, options, subject, global);
                                if (v.agree)
                                    continue;
                                ++failures;
                                ADD_FAILURE() << "pattern '" << pattern << "' options '" << options
                                              << (global ? "g" : "") << "' subject '" << printable(subject)
                                              << "': ours " << v.mine << ", PCRE2 " << v.theirs;
                            }
                        }
                }
}

}  // namespace
