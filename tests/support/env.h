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

}  // namespace zyn::test

#endif
