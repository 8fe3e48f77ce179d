/*
 * Starts the simulator on a port picked by the system, learns the number from its first output
 * line, and gives tests a buffered line client. Fill alone reads the socket; ReadLine cuts lines
 * from buffer_, ReadUntil repeats ReadLine, and ReceiveSome hands over the buffer as it is.
 */
#include "SimProcess.h"

#include "link/Frame.h"

#include "LoopbackPeer.h"
#include "platform/Exceptions.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace poise::test {

using namespace std::chrono_literals;

std::string SimPath() {
#ifdef POISE_SIM_PATH
    return POISE_SIM_PATH;
#else
    return "poise-sim";
#endif
}

// dir_ is declared before log_ and child_, so it exists when the paths are built, and the child is
// stopped before its directory is removed.
SimProcess::SimProcess(std::vector<std::string> extraArgs) : log_(dir_.File("sim.log")) {
    std::vector<std::string> argv = {SimPath(), "--port", "0", "--log", log_};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    const std::string out = dir_.File("out");
    child_ = std::make_unique<Child>(argv, std::vector<std::string>{}, out, dir_.File("err"));
    const std::string prefix = "listening on 127.0.0.1:";
    std::string first;
    const bool up = WaitUntil(
        [&] {
            first = ReadFile(out);
            // An early exit ends the wait too, so a failed start is reported at once; the prefix
            // check below then catches it.
            return first.find('\n') != std::string::npos || !child_->Running();
        },
        10s);
    if (!up || first.rfind(prefix, 0) != 0)
        throw std::runtime_error("poise-sim did not start: " + first + ReadFile(dir_.File("err")));
    port_ = std::stoi(first.substr(prefix.size()));
}

std::vector<std::string> SimProcess::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

bool SimProcess::WaitForLog(const std::string& line, std::chrono::milliseconds wait) {
    return WaitUntil(
        [&] {
            for (const auto& l : LogLines())
                if (l == line) return true;
            return false;
        },
        wait);
}

SimClient::SimClient(int port) {
    try {
        s_ = net::OpenStream();
        net::Connect(s_, 0x7F000001u, static_cast<std::uint16_t>(port), 10000);
    } catch (const EIdSocketError& e) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        Close();
        throw std::runtime_error("cannot connect to poise-sim: " + e.Message());
    }
}

SimClient::~SimClient() {
    Close();
}

void SimClient::Close() {
    net::Close(s_);
    // Forgetting the handle keeps the destructor from closing the same one again.
    s_ = net::kNoSocket;
}

void SimClient::Send(const std::string& bytes) {
    SendAll(s_, bytes);
}

void SimClient::SendFrame(const std::string& text) {
    Send(EncodeFrame(text));
}

bool SimClient::Fill(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already past becomes a wait of 0, so data that has arrived is still read.
    if (!net::WaitReadable(s_, static_cast<int>(std::max<long long>(0, left.count()))))
        return false;
    char buf[65536];
    std::size_t n = 0;
    try {
        n = net::Receive(s_, buf, sizeof buf);
    } catch (const EIdSocketError& e) {
        // n stays 0, so a failed read ends the stream like an orderly close; only error_ tells
        // them apart.
        error_ = e.LastError();
    }
    if (n == 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(buf, n);
    return true;
}

std::optional<std::string> SimClient::ReadLine(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The buffer is searched before the socket, so lines received before the stream ended can
        // still be read.
        if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            return line;
        }
        if (!Fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> SimClient::ReadUntil(const std::string& prefix,
                                                std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each read gets only the time left, so skipped lines do not extend the total wait.
        auto line = ReadLine(std::max(left, 0ms));
        if (!line) return std::nullopt;
        // The last character is the checksum: "22/50" plus its checksum is returned as "22/50".
        if (!line->empty() && line->rfind(prefix, 0) == 0) return line->substr(0, line->size() - 1);
    }
}

std::string SimClient::ReceiveSome(std::chrono::milliseconds wait) {
    // Bytes left over from earlier reads are returned at once, without waiting.
    if (!buffer_.empty()) return std::exchange(buffer_, {});
    Fill(std::chrono::steady_clock::now() + wait);
    return std::exchange(buffer_, {});
}

} // namespace poise::test
