#pragma once
// Writes records to a recording file on a thread of its own, so that a slow disk never holds up
// the relay. Rows are written whole and flushed every few milliseconds; a crash loses at most
// those milliseconds and leaves at most one row cut off, which the reader leaves out.
#include "Recording.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace poise::scope {

class Recorder {
  public:
    static constexpr int kWriteEveryMs = 20;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates (or empties) the file and writes the header; the error when it cannot.
    std::string Open(const std::string& path);
    // Any thread.
    void Add(const std::vector<Record>& batch);
    // Writes what is queued and closes the file.
    void Close();

    // The failure that stopped the recording (a full disk...); empty while all is well.
    std::string Error() const;
    std::uint64_t Rows() const;

  private:
    void Run();
    void Fail(const char* what);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Record> queue_;
    bool closing_ = false;
    std::string error_;
    std::uint64_t rows_ = 0;
};

} // namespace poise::scope
