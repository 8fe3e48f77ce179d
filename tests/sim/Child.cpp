/*
 * Helpers for tests that run other programs: they capture a command's output, read whole files and
 * make throwaway directories. Capture sends the output to a file in a TempDir, waits for the child
 * or stops it, and reads the file after the Child object is gone.
 */
#include "Child.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace poise::test {

void PauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string Capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds wait, int* code) {
    TempDir dir;
    const std::string out = dir.File("out");
    int rc = -1;
    {
        Child c(argv, env, out);
        // A command that outlasts the wait leaves rc at -1, whatever Stop returns.
        if (auto r = c.Wait(wait))
            rc = *r;
        else
            c.Stop(std::chrono::milliseconds(200));
    }
    if (code) *code = rc;
    return ReadFile(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 names(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = base / ("poise-test-" + std::to_string(names() % 1000000000));
        // False means the name is already in use, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(path)) {
            path_ = path.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a directory in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace poise::test
