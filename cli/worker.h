// The thread the tool's work runs on, and the watch over long searches.
//
// A backtracking search nests one call per step of its path, so the depth a
// pattern may reach is bounded by the stack. The work runs on a thread whose
// stack is reserved large but committed only as it is touched, and every
// compiled pattern's match limit is set to the depth that stack holds.
#ifndef ZYNCH_CLI_WORKER_H
#define ZYNCH_CLI_WORKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Runs work on a large-stack thread and returns its result; runs it on the
// calling thread when such a thread cannot be made.
int runOnLargeStack(const std::function<int()>& work);

// Starts `count` large-stack threads running work(index) and waits for all.
void runThreads(std::size_t count, const std::function<void(std::size_t)>& work);

// The match limit a search on a large-stack thread can reach.
int32_t stackMatchLimit();

// A search that runs long is reported once on standard error with where it
// is; with a timeout the tool then ends with status 2.
namespace watch {

// Sets the command whose messages these are, and the timeout (0: none).
void start(std::string_view command, double timeoutSeconds);
// Brackets one search call: `where` names the input and line.
void begin(const std::string& name, std::size_t line);
void end();

// Ends the bracket on every path out of a search.
class Scope {
public:
    Scope(const std::string& name, std::size_t line) { begin(name, line); }
    ~Scope() { end(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace watch

}  // namespace cli

#endif
