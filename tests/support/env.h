// Setting and clearing environment variables, which the core stand-in reads,
// on POSIX systems and on Windows (whose C runtime has no setenv).
#ifndef ZYNCH_TESTS_ENV_H
#define ZYNCH_TESTS_ENV_H

#include <cstdlib>

namespace zyn::test {

inline void setEnv(const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void unsetEnv(const char* name)
{
#if defined(_WIN32)
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

// The variant that the mask forced through ZYNCORE_CPU_FEATURES selects at
// load: 1 "s8" (bits 0x10 and 0x20 both set), 0 "v8", -1 when none is forced.
inline int forcedVariant()
{
    const char* mask = std::getenv("ZYNCORE_CPU_FEATURES");
    if (mask == nullptr)
        return -1;
    return (std::strtoull(mask, nullptr, 0) & 0x30) == 0x30 ? 1 : 0;
}

}  // namespace zyn::test

#endif
