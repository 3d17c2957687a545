#include "SimdLevel.h"

#include <cstdint>
#include <cstdlib>

// The build compiles this file with the XSAVE instructions enabled (for _xgetbv): it
// runs XGETBV only after CPUID has said the operating system has enabled it.
#if defined (_M_X64) || defined (__x86_64__)
 #define QUORVANE_X86_64 1
 #if defined (_MSC_VER) && ! defined (__clang__)
  #include <intrin.h>
  #include <immintrin.h>
 #else
  #include <cpuid.h>
  #include <immintrin.h>
 #endif
#endif

namespace
{
#if QUORVANE_X86_64
    struct CpuidWords
    {
        std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    };

    CpuidWords cpuid (std::uint32_t leaf, std::uint32_t subleaf) noexcept
    {
        CpuidWords w;
 #if defined (_MSC_VER) && ! defined (__clang__)
        int r[4] {};
        __cpuidex (r, (int) leaf, (int) subleaf);
        w = { (std::uint32_t) r[0], (std::uint32_t) r[1], (std::uint32_t) r[2], (std::uint32_t) r[3] };
 #else
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid_count (leaf, subleaf, &a, &b, &c, &d) == 0)
            return {};
        w = { a, b, c, d };
 #endif
        return w;
    }

    // Feature bits of CPUID leaf 1 (ecx) and leaf 7 subleaf 0 (ebx).
    constexpr std::uint32_t osxsaveBit = 1u << 27;
    constexpr std::uint32_t avxBit = 1u << 28;
    constexpr std::uint32_t avx2Bit = 1u << 5;
    constexpr std::uint32_t avx512fBit = 1u << 16;

    // XCR0 state components the operating system saves: SSE and AVX registers (bits 1
    // and 2), and the AVX-512 mask and upper registers (bits 5 to 7).
    constexpr std::uint64_t ymmState = 0x06;
    constexpr std::uint64_t zmmState = 0xe6;
#endif
}

SimdLevel supportedSimdLevel() noexcept
{
#if QUORVANE_X86_64
    const CpuidWords basic = cpuid (0, 0);
    const CpuidWords features = cpuid (1, 0);
    if ((features.ecx & osxsaveBit) == 0 || (features.ecx & avxBit) == 0 || basic.eax < 7)
        return SimdLevel::sse2;

    const std::uint64_t enabledState = _xgetbv (0);
    if ((enabledState & ymmState) != ymmState)
        return SimdLevel::sse2;

    const CpuidWords extended = cpuid (7, 0);
    if ((extended.ebx & avx2Bit) == 0)
        return SimdLevel::sse2;
    if ((extended.ebx & avx512fBit) == 0 || (enabledState & zmmState) != zmmState)
        return SimdLevel::avx2;
    return SimdLevel::avx512;
#else
    return SimdLevel::plain;
#endif
}

SimdLevel chosenSimdLevel()
{
    const SimdLevel supported = supportedSimdLevel();
    if (const char* cap = std::getenv (simdLevelVariable))
        if (const auto named = simdLevelNamed (cap); named && *named < supported)
            return *named;
    return supported;
}

const char* simdLevelName (SimdLevel level) noexcept
{
    switch (level)
    {
        case SimdLevel::plain: return "plain";
        case SimdLevel::sse2: return "sse2";
        case SimdLevel::avx2: return "avx2";
        case SimdLevel::avx512: return "avx512";
    }
    return "?";
}

std::optional<SimdLevel> simdLevelNamed (std::string_view name) noexcept
{
    for (const SimdLevel level : { SimdLevel::plain, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512 })
        if (name == simdLevelName (level))
            return level;
    return std::nullopt;
}
