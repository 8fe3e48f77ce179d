/*
 * Starts a program by fork and exec as the leader of its own process group, and signals that group
 * through the negative pid. Running does the only reaping and fills status_; Wait polls it, and
 * Stop builds on both. Once status_ is set, no more signals are sent.
 */
#include "Child.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace poise::test {

struct Child::System {};

namespace {

// Exit code 3 stays 3, while an end by SIGKILL (9) gives 137.
int Decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void Redirect(int target, const std::string& path) {
    // The descriptor itself closes on exec, but the copy dup2 makes does not inherit that flag, so
    // the target stays open in the new program.
    const int fd = ::open(path.empty() ? "/dev/null" : path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath, const std::string& errPath) {
    if (argv.empty()) throw std::invalid_argument("Child: no program");
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto& e : env)
        envStore.push_back(e);
    // Pointers are taken only once envStore is complete, because its growth could move the
    // strings.
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();

    // Both processes call setpgid, so the group exists whichever runs first.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        Redirect(1, outPath);
        Redirect(2, errPath);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
}

Child::~Child() {
    Stop();
}

bool Child::Running() {
    if (status_ || pid_ < 0) return false;
    // Looked at without reaping: while the leader is a zombie its group id cannot go to a new
    // process, so what it left in its group can be ended safely before it is reaped.
    siginfo_t info{};
    // With WNOHANG the call also succeeds when nothing has ended; si_pid then stays 0.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_)
        return true;
    ::kill(-pid_, SIGKILL);
    int st = 0;
    if (::waitpid(pid_, &st, 0) == pid_) status_ = Decode(st);
    return false;
}

std::optional<int> Child::Wait(std::chrono::milliseconds wait) {
    WaitUntil([&] { return !Running(); }, wait);
    return status_;
}

int Child::Stop(std::chrono::milliseconds grace) {
    if (pid_ < 0) return -1;
    if (Running()) {
        ::kill(-pid_, SIGTERM);
        if (!Wait(grace)) {
            ::kill(-pid_, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
    }
    return status_.value_or(-1);
}

} // namespace poise::test
