#pragma once
// An optional timing log for tools/launcher_timing.py: when VANTREL_TIMING_LOG names a
// file, or else C:\vantrel_timing.log exists (the launcher's learner has the system's
// environment alone), a stand-in appends lines "<who> <event> <Unix time in seconds>", among
// them the time Windows created its process, which is when the launcher started it.
#include <cstdio>

#include "common.h"

namespace standin {

inline void timing(const char* who, const char* event, FILETIME when) {
    std::string path = envValue("VANTREL_TIMING_LOG");
    if (path.empty() && fileExists("C:\\vantrel_timing.log")) path = "C:\\vantrel_timing.log";
    if (path.empty()) return;
    const unsigned long long ticks = (static_cast<unsigned long long>(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    char line[128];
    // FILETIME counts 100 ns from 1601; Unix time counts seconds from 1970.
    std::snprintf(line, sizeof line, "%s %s %.6f\r\n", who, event, (ticks - 116444736000000000ULL) / 1e7);
    appendToFile(path, line);
}

inline void timingNow(const char* who, const char* event) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    timing(who, event, now);
}

inline void timingCreated(const char* who) {
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) timing(who, "created", created);
}

}  // namespace standin
