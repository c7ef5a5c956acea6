#pragma once

// Counts the heap allocations and the mutex and read-write lock calls one thread makes, for this
// test program only: RealtimeCounting.cpp replaces the C allocator (the C++ allocator and JUCE's
// heap blocks end up there) and wraps the lock functions for the whole process. Only a thread
// inside a Counting scope counts, so JUCE's timer thread and the test framework stay out.

namespace realtime
{
struct Tally
{
    int allocations = 0;
    int locks = 0;
};

// Adds what this thread does while it lives to the tally.
class Counting
{
public:
    explicit Counting(Tally& into) noexcept;
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    Tally* previous;
};
} // namespace realtime
