#include "staging/retried_rename.h"

namespace vantrel {

namespace {

// Three seconds in all, as the kit maker waits for its folder.
constexpr int kAttempts = 30;
constexpr std::uint32_t kPause = 100;

}  // namespace

bool renameRetrying(Host& host, const std::string& from, const std::string& to, std::string& reason) {
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        if (host.renameFile(from, to, reason, busy)) return true;
        if (!busy || attempt == kAttempts) return false;
        host.sleep(kPause);
    }
}

}  // namespace vantrel
