#include "System.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace poise::test {

int OpenHandleCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

bool UnderWine() {
    return false;
}

namespace {
void Ignore(int) {}
} // namespace

struct Interrupter::State {
    pthread_t target;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<int> sent{0};
    std::thread thread;
};

Interrupter::Interrupter(int everyMs, int most) : state_(new State) {
    struct sigaction sa = {};
    sa.sa_handler = Ignore;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a wait sees EINTR
    sigaction(SIGUSR1, &sa, nullptr);
    state_->target = pthread_self();
    state_->thread = std::thread([s = state_, everyMs, most] {
        std::unique_lock lock(s->m);
        while (s->sent < most &&
               !s->cv.wait_for(lock, std::chrono::milliseconds(everyMs), [s] { return s->stop; })) {
            pthread_kill(s->target, SIGUSR1);
            ++s->sent;
        }
    });
}

Interrupter::~Interrupter() {
    Stop();
    delete state_;
}

bool Interrupter::Supported() {
    return true;
}

void Interrupter::Stop() {
    {
        const std::lock_guard lock(state_->m);
        state_->stop = true;
    }
    state_->cv.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
}

int Interrupter::Sent() const {
    return state_->sent;
}

} // namespace poise::test
