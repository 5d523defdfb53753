// Readable text of a compiled program, for tests and tools: a header line
// (group count, required-literal index, literal-start kind), then one node a
// line, indented two spaces per enclosing group or class.
#ifndef ZYNCH_REGEX_PROGRAM_TEXT_H
#define ZYNCH_REGEX_PROGRAM_TEXT_H

#include <string>

#include "zynch.h"

namespace zyn::regex {

// The text of the program in a successfully compiled block.
std::string programText(const ZynPatternState* state);

}  // namespace zyn::regex

#endif
