#include "files/temp_registry.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace {

// Fixed slots: the handler may only touch memory that is never allocated or freed.
constexpr int slot_count = 8;
struct slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
slot slots[slot_count];
constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
// What the program had set up for each signal before: a handler of its own is called after the
// temporaries are gone (it decides how to end); otherwise the signal ends the process.
struct sigaction before[3];

extern "C" void remove_temps_and_die(int sig) {
    for (slot& s : slots) {
        if (s.used.load()) {
            ::unlink(s.path);
        }
    }
    for (size_t i = 0; i < std::size(signals); ++i) {
        if (signals[i] == sig && before[i].sa_handler != SIG_DFL &&
            before[i].sa_handler != SIG_IGN) {
            before[i].sa_handler(sig);
            return;
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_handlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (size_t i = 0; i < std::size(signals); ++i) {
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (::sigaction(signals[i], nullptr, &before[i]) == 0 && before[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction act {};
        act.sa_handler = remove_temps_and_die;
        sigemptyset(&act.sa_mask);
        act.sa_flags = before[i].sa_flags & SA_RESTART;
        ::sigaction(signals[i], &act, nullptr);
    }
}

}  // namespace

bool remember_temp(const std::string& path) {
    install_handlers();
    if (path.size() >= PATH_MAX) {
        return false;
    }
    for (slot& s : slots) {
        if (!s.used.load()) {
            std::memcpy(s.path, path.c_str(), path.size() + 1);
            s.used.store(true);
            return true;
        }
    }
    return false;
}

void forget_temp(const std::string& path) {
    for (slot& s : slots) {
        if (s.used.load() && path == s.path) {
            s.used.store(false);
            return;
        }
    }
}
