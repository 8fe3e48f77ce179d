#include "Child.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace poise::test {

// The process and the job that holds it and everything it starts: closing the job's last handle
// (this object, or the test process ending) ends them all.
struct Child::System {
    HANDLE Process = nullptr;
    HANDLE Job = nullptr;
    ~System() {
        if (Process) ::CloseHandle(Process);
        if (Job) ::CloseHandle(Job);
    }
};

namespace {

// What a forced end reports, as a SIGKILL shows on POSIX systems.
constexpr UINT kKilled = 128 + 9;

// One argument as the C runtime splits a command line again.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < arg.size() && arg[i] == '\\'; ++i)
            ++backslashes;
        if (i == arg.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out += arg[i];
    }
    return out + "\"";
}

// This process's environment with `extra` ("NAME=value") in place of entries of the same names.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    auto named = [](const std::string& entry, const char* other) {
        const std::size_t eq = entry.find('=', 1);
        return eq != std::string::npos && _strnicmp(entry.c_str(), other, eq) == 0 &&
               other[eq] == '=';
    };
    std::string block;
    char* strings = ::GetEnvironmentStringsA();
    for (const char* e = strings; e && *e; e += std::strlen(e) + 1) {
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || named(x, e);
        if (!replaced) block.append(e).push_back('\0');
    }
    ::FreeEnvironmentStringsA(strings);
    for (const auto& x : extra)
        block.append(x).push_back('\0');
    block.push_back('\0');
    return block;
}

HANDLE Open(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(path.empty() ? "NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath, const std::string& errPath)
    : system_(std::make_unique<System>()) {
    if (argv.empty()) throw std::invalid_argument("Child: no program");
    std::string commandLine;
    for (const auto& a : argv)
        commandLine += (commandLine.empty() ? "" : " ") + Quote(a);
    std::string environment = EnvironmentBlock(env);

    system_->Job = ::CreateJobObjectW(nullptr, nullptr);
    if (!system_->Job) throw std::runtime_error("CreateJobObject failed");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(system_->Job, JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);

    const HANDLE in = Open({}, false), out = Open(outPath, true), err = Open(errPath, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // Its own process group, so that a Ctrl+Break can be sent to it alone; suspended until it is
    // in the job.
    const BOOL started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                                          environment.data(), nullptr, &startup, &info);
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (!started) throw std::runtime_error("cannot start " + argv[0]);
    ::AssignProcessToJobObject(system_->Job, info.hProcess);
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    system_->Process = info.hProcess;
    pid_ = static_cast<int>(info.dwProcessId);
}

Child::~Child() {
    Stop();
}

bool Child::Running() {
    if (status_ || pid_ < 0) return false;
    if (::WaitForSingleObject(system_->Process, 0) != WAIT_OBJECT_0) return true;
    DWORD code = 0;
    ::GetExitCodeProcess(system_->Process, &code);
    status_ = static_cast<int>(code);
    // What it started goes with it.
    ::TerminateJobObject(system_->Job, kKilled);
    return false;
}

std::optional<int> Child::Wait(std::chrono::milliseconds wait) {
    if (!status_ && pid_ >= 0)
        ::WaitForSingleObject(system_->Process, static_cast<DWORD>(wait.count()));
    Running();
    return status_;
}

int Child::Stop(std::chrono::milliseconds grace) {
    if (pid_ < 0) return -1;
    if (Running()) {
        // Without a console to send it through (under Wine), there is nothing to wait for.
        const bool asked = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
        if (!asked || !Wait(grace)) {
            ::TerminateJobObject(system_->Job, kKilled);
            Wait(std::chrono::seconds(10));
        }
    }
    return status_.value_or(-1);
}

} // namespace poise::test
