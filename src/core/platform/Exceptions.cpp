#include "platform/Exceptions.h"

namespace poise {

EIdSocketError::EIdSocketError(int lastError, const Text& errorText)
    : EIdException("Socket Error # " + std::to_string(lastError) + "\r\n" + errorText),
      lastError_(lastError) {}

EIdHostNotFound::EIdHostNotFound(const Text& host) : EIdException("Host not found: " + host) {}

Text MessageOf(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

Text DisplayMessage(const Text& message) {
    // Where char is signed, bytes above 0x7F would otherwise compare as negative, below ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

} // namespace poise
