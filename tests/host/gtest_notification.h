#pragma once
// GoogleTest's Notification without std::mutex, which MinGW's win32 thread model lacks.
// GoogleTest uses it only to start threads of its own thread tests, which these tests
// never run; a spin is enough.
#include <atomic>

namespace testing::internal {

class Notification {
public:
    void Notify() { notified_.store(true); }
    void WaitForNotification() const {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
