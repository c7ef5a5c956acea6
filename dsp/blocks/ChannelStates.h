#pragma once

#include <array>
#include <cstddef>

// The most channels the engine runs. Hosts give it one or two; the per-channel states of its
// recursive filters have room for this many.
inline constexpr int maxEngineChannels = 8;

// One value per channel the engine may run.
template <typename T> using PerChannel = std::array<T, static_cast<std::size_t>(maxEngineChannels)>;
