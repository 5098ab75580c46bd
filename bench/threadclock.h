#ifndef THREADCLOCK_H
#define THREADCLOCK_H

#include <ctime>

// CPU time of the calling thread in ms: other processes on the machine and the
// program's other threads do not count.
inline double threadMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

#endif // THREADCLOCK_H
