#pragma once

// Runs a test as a host process whose user reads numbers with a decimal comma: both the C
// library's locale and the C++ global locale are German for the object's life, and restored after.

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace testing_support
{
class ScopedCommaLocale
{
public:
    static constexpr const char* name = "de_DE.UTF-8";

    ScopedCommaLocale()
        : previousC(std::setlocale(LC_ALL, nullptr))
    {
        try
        {
            previousGlobal = std::locale::global(std::locale(name));
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        active = std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
    }

    ~ScopedCommaLocale()
    {
        std::locale::global(previousGlobal);
        std::setlocale(LC_ALL, previousC.c_str());
    }

    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool isActive() const noexcept { return active; }

private:
    std::string previousC;
    std::locale previousGlobal;
    bool active = false;
};
} // namespace testing_support

// Reports the test as skipped, not passed, when the machine lacks the locale.
#define SKIP_WITHOUT_COMMA_LOCALE(scoped)                                                                    \
    if (!(scoped).isActive())                                                                                \
    GTEST_SKIP() << testing_support::ScopedCommaLocale::name                                                 \
                 << " with a decimal comma cannot be set here (scripts/setup.sh generates it)"
