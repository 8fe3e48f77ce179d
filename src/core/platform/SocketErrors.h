#pragma once
// The socket errors as the operators know them from the platform the console was designed for:
// the Winsock numbers and their texts, shared by each system's socket file.
namespace poise::net {

// The text of a Winsock error number; nullptr for one this table does not hold.
const char* WinsockErrorText(int number) noexcept;

} // namespace poise::net
