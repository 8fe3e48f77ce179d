/*
 * Counts descriptors by listing /proc/self/fd; the listing's own descriptor is part of the count.
 */
#include "System.h"

#include <filesystem>

namespace poise::test {

int OpenHandleCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

bool UnderWine() {
    return false;
}

} // namespace poise::test
