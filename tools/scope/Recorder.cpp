/*
 * Writes records to a file on a thread of its own. Add() appends to queue_ under mutex_, and Run()
 * swaps the queue out and does the formatting and writing with the lock released. Close() lets the
 * thread empty the queue, joins it and closes the file. After a failed write the thread ends and
 * Add() ignores further batches.
 */
#include "Recorder.h"

#include <cerrno>
#include <cstring>

namespace poise::scope {

Recorder::~Recorder() {
    Close();
}

std::string Recorder::Open(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return "cannot write the recording " + path + ": " + std::strerror(errno);
    const std::string header = std::string(RecordingHeader()) + "\n";
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
        std::fflush(file_) != 0) {
        // Copied before fclose(), which may change errno.
        const std::string why = std::strerror(errno);
        std::fclose(file_);
        file_ = nullptr;
        return "cannot write the recording " + path + ": " + why;
    }
    closing_ = false;
    thread_ = std::thread([this] { Run(); });
    return {};
}

void Recorder::Add(const std::vector<Record>& batch) {
    {
        std::lock_guard lock(mutex_);
        if (!file_ || closing_ || !error_.empty()) return;
        queue_.insert(queue_.end(), batch.begin(), batch.end());
    }
    // No wake-up: the writer looks every kWriteEveryMs, so that a busy link costs the relay's
    // thread no more than the copy.
}

void Recorder::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    // The join comes before fclose(), since the thread may still be writing. After a failed first
    // Open() or an earlier Close() there is no thread to join.
    if (thread_.joinable()) thread_.join();
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::string Recorder::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::uint64_t Recorder::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void Recorder::Fail(const char* what) {
    std::lock_guard lock(mutex_);
    error_ = "the recording " + path_ + " stopped: " + what;
    queue_.clear();
}

void Recorder::Run() {
    std::vector<Record> work;
    std::string text;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kWriteEveryMs),
                           [&] { return closing_; });
            // Closing alone does not end the loop: what is queued is written first, and the next
            // pass finds the queue empty and returns.
            if (!error_.empty() || (closing_ && queue_.empty())) return;
            if (queue_.empty()) continue;
            // work is empty here, so the swap empties the queue and holds the lock only briefly.
            work.swap(queue_);
        }
        text.clear();
        for (const Record& r : work)
            text += FormatRecord(r);
        const bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                        std::fflush(file_) == 0;
        if (!ok) {
            Fail(std::strerror(errno));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            rows_ += work.size();
        }
        work.clear();
    }
}

} // namespace poise::scope
