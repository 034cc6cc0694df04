#pragma once

#include "base/ScopeGuardU.h"

#include <csignal>
#include <sys/resource.h>

// Until the returned guard ends, files cannot grow past `bytes`: writes fail as on a full disk,
// here and in the programs started meanwhile.
inline auto FullDiskAt(rlim_t bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return MakeScopeGuard([old, oldHandler] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });
}
