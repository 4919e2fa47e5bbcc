#pragma once

// The process's resident set, as the instance footprint test and the instance benchmark read it.

#if defined(__linux__)
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace oxlade::test
{
/** The resident set in bytes, after handing the allocator's free pages back to the system (so
    memory that earlier instances freed counts again when a new one takes it). */
inline double residentBytes()
{
    malloc_trim (0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
} // namespace oxlade::test
#endif
