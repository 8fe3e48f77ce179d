#pragma once
// The exception classes the handlers raise. Each carries the exact message the operator sees;
// the default exception display adds the closing full stop (DisplayMessage).
#include "platform/Text.h"

#include <exception>

namespace poise {

class Exception : public std::exception {
  public:
    explicit Exception(Text message) : message_(std::move(message)) {}
    const Text& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    Text message_;
};

// Conversions of text to numbers.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// A result beyond the range of its floating-point type.
class EOverflow : public Exception {
  public:
    EOverflow() : Exception("Floating point overflow") {}
};

// The TCP client's failures.
class EIdException : public Exception {
  public:
    using Exception::Exception;
};

class EIdSocketError : public EIdException {
  public:
    // "Socket Error # <number>" CR LF "<text>"
    EIdSocketError(int lastError, const Text& errorText);
    int LastError() const noexcept { return lastError_; }

  private:
    int lastError_;
};

class EIdConnClosedGracefully : public EIdException {
  public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

// The host name could not be turned into an address.
class EIdHostNotFound : public EIdException {
  public:
    explicit EIdHostNotFound(const Text& host);
};

// A command that cannot go out as the one line it is; nothing of it was sent.
class ECommandNotSent : public Exception {
  public:
    using Exception::Exception;
};

// The message an exception carries: an Exception's own, another std::exception's what(), none
// for anything else or no exception.
Text MessageOf(const std::exception_ptr& error);

// What the message box shows for an exception's message: a "." is appended unless the text is
// empty or its last byte is at most ".". A double-byte character's bytes all lie above ".", so
// a text ending in one gets the full stop too.
Text DisplayMessage(const Text& message);

} // namespace poise
