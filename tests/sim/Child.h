#pragma once
// A program the tests start: its own process group (a job on Windows), standard output and error
// into files, and killed with its group when the object goes (or when the test process dies), so
// that a failing test leaves nothing running. One file per system.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace poise::test {

class Child {
  public:
    // Starts `argv[0]` (looked up in PATH when it has no slash) with `env` added to the
    // environment. Output goes to `outPath` and `errPath` (nowhere when empty).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::string& outPath = {}, const std::string& errPath = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Pid() const { return pid_; }
    bool Running();
    // The exit code (or 128 + signal) once it ended within `wait`.
    std::optional<int> Wait(std::chrono::milliseconds wait);
    // SIGTERM (Ctrl+Break on Windows), then SIGKILL for the whole group (ends the job) if it is
    // still there after `grace`.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

  private:
    struct System; // what the system needs beyond the id
    int pid_ = -1;
    std::optional<int> status_;
    std::unique_ptr<System> system_;
};

// Runs a short command to its end within `wait`; its standard output, and the exit code in
// `code` (-1 when it had to be killed).
std::string Capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds wait, int* code = nullptr);

void PauseBriefly();

// Polls `condition` every few milliseconds until it holds or `wait` runs out.
template <typename F> bool WaitUntil(F condition, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        PauseBriefly();
    }
}

std::string ReadFile(const std::string& path);
// A fresh directory in the system's place for temporary files, removed with everything in it when
// the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace poise::test
