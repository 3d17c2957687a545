// Compares the project's float functions with the reference for every one of the 2^32
// float inputs (or every n-th with --stride n), counts the inputs whose result is not
// correctly rounded, does the same for the C library's own float functions, and prints
// a hash of all of our outputs: the same hash from the native build and from the Windows
// build under Wine shows that both compute the very same bits.
//
//   quorvane-math-check [--functions exp,log,...] [--stride n] [--threads n]
//                       [--hash-only] [--no-libc] [--hard-cases]
// --hard-cases also lists the inputs whose exact result lies within 2^-45 (relative) of
// the middle between two floats: the cases the float functions have to get right by
// evaluating accurately, kept in the unit test.
// Exits 1 when one of ours is not correctly rounded somewhere.
#include "FloatMath.h"
#include "FloatReference.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using floatreference::Function;

// One checked function: its name as --functions accepts it, the function the reference computes,
// and plain function pointers to our version and to the C library's, which capture-free lambdas
// convert to.
struct Entry
{
    const char* name;
    Function function;
    float (*ours) (float);
    float (*libc) (float);
};

// The C library's counterpart of exp10 is taken as pow with base 10 in float.
float libcExp10 (float x) { return std::pow (10.0f, x); }

// parse looks names up here, and the default --functions list names them in this same order. sin
// goes through floatreference::sine, so its check covers the first half of sincos.
const Entry entries[] = {
    { "exp", Function::exp, [] (float x) { return floatmath::exp (x); }, [] (float x) { return std::exp (x); } },
    { "exp10", Function::exp10, [] (float x) { return floatmath::exp10 (x); }, libcExp10 },
    { "log", Function::log, [] (float x) { return floatmath::log (x); }, [] (float x) { return std::log (x); } },
    { "log10", Function::log10, [] (float x) { return floatmath::log10 (x); }, [] (float x) { return std::log10 (x); } },
    { "sin", Function::sin, floatreference::sine, [] (float x) { return std::sin (x); } },
    { "cos", Function::cos, [] (float x) { return floatmath::cos (x); }, [] (float x) { return std::cos (x); } },
};

// A 64-bit finalizer: xor-shifts and multiplications spread every input bit over the whole word,
// so neighbouring inputs give unrelated terms.
std::uint64_t mix (std::uint64_t v)
{
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdu;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53u;
    v ^= v >> 33;
    return v;
}

// Order-independent, so the threads may finish in any order.
std::uint64_t hashTerm (std::uint32_t input, float output)
{
    // Every NaN hashes as one fixed pattern, as sameResult ignores a NaN's sign and payload. Other
    // outputs hash by their exact bits, so +0 and -0 differ.
    const std::uint32_t o = output != output ? 0x7fc00000u : floatreference::bitsOf (output);
    // The input fills the high half and the output the low half, so each term ties an output to
    // its input. checkRange adds the terms with wraparound, and that sum does not depend on their
    // order.
    return mix ((static_cast<std::uint64_t> (input) << 32) | o);
}

using floatreference::floatFromBits;

// Shared by all threads for one function. The counters receive one addition per range, and
// listLock guards both input lists.
struct Totals
{
    std::atomic<std::uint64_t> checked { 0 }, oursWrong { 0 }, libcWrong { 0 }, neededQuad { 0 }, unresolved { 0 },
        hash { 0 };
    // The largest libc error seen, in thousandths of an ulp. It is kept as an integer so it can be
    // raised atomically.
    std::atomic<std::uint64_t> libcWorstUlpMilli { 0 };
    std::mutex listLock;
    std::vector<std::uint32_t> oursWrongInputs;
    std::vector<std::uint32_t> hardInputs;
};

struct Options
{
    std::vector<const Entry*> functions;
    std::uint64_t stride = 1;
    unsigned threads = 0;
    bool hashOnly = false;
    bool libc = true;
    bool hardCases = false;
};

// Checks begin, begin + stride, ... below end; the caller aligns begin to the stride's grid.
// Counts build up in locals and reach the shared totals once at the end, so only list entries take
// the lock per input. With --hash-only the reference is never computed.
void checkRange (const Entry& e, const Options& o, std::uint64_t begin, std::uint64_t end, Totals& t)
{
    std::uint64_t checked = 0, oursWrong = 0, libcWrong = 0, neededQuad = 0, unresolved = 0, hash = 0;
    double worst = 0.0;
    for (std::uint64_t i = begin; i < end; i += o.stride)
    {
        const auto input = static_cast<std::uint32_t> (i);
        const float x = floatFromBits (input);
        const float ours = e.ours (x);
        hash += hashTerm (input, ours);
        ++checked;
        if (o.hashOnly)
            continue;
        const auto reference = floatreference::correctlyRounded (e.function, x);
        neededQuad += reference.neededQuad;
        // Asks the plain long double for settled rounding at 2^-45, a wider band than the
        // reference's 2^-56. Rounding is monotone, so every input that needed quad precision is
        // also listed.
        if (o.hardCases && ! floatreference::roundingIsSettled<long double> (floatreference::longDoubleValue (e.function, x), 0x1p-45L))
        {
            std::lock_guard<std::mutex> lock (t.listLock);
            t.hardInputs.push_back (input);
        }
        unresolved += reference.unresolved;
        if (! floatreference::sameResult (ours, reference.value))
        {
            ++oursWrong;
            std::lock_guard<std::mutex> lock (t.listLock);
            t.oursWrongInputs.push_back (input);
        }
        if (o.libc)
        {
            const float libc = e.libc (x);
            if (! floatreference::sameResult (libc, reference.value))
            {
                ++libcWrong;
                // The ulp error is measured against the unrounded long double, not the rounded
                // reference. A NaN set against a number counts as infinite.
                worst = std::max (worst, floatreference::ulpError (libc, floatreference::longDoubleValue (e.function, x)));
            }
        }
    }
    t.checked += checked;
    t.oursWrong += oursWrong;
    t.libcWrong += libcWrong;
    t.neededQuad += neededQuad;
    t.unresolved += unresolved;
    t.hash += hash;
    // Capped at 10^12 ulp so that an infinite error still converts to an integer; it then reads as
    // 1e12 in the report.
    const auto worstMilli = static_cast<std::uint64_t> (std::min (worst, 1e12) * 1000.0);
    // Raises the shared maximum only when this range's value is larger. A failed
    // compare_exchange_weak reloads prev, and the loop ends once the stored value is at least as
    // large.
    for (auto prev = t.libcWorstUlpMilli.load(); worstMilli > prev && ! t.libcWorstUlpMilli.compare_exchange_weak (prev, worstMilli);)
    {
    }
}

// Returns false, and main prints the usage, for an unknown option, an option missing its value (as
// "--stride" given last), a stride of 0 (also what strtoull gives for non-numeric text) or an
// unknown function name.
bool parse (int argc, char** argv, Options& o)
{
    std::string names = "exp,exp10,log,log10,sin,cos";
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--functions" && hasValue)
            names = argv[++i];
        else if (a == "--stride" && hasValue)
            o.stride = std::strtoull (argv[++i], nullptr, 10);
        else if (a == "--threads" && hasValue)
            o.threads = static_cast<unsigned> (std::strtoul (argv[++i], nullptr, 10));
        else if (a == "--hash-only")
            o.hashOnly = true;
        else if (a == "--no-libc")
            o.libc = false;
        else if (a == "--hard-cases")
            o.hardCases = true;
        else
            return false;
    }
    if (o.stride == 0)
        return false;
    // The trailing comma lets the loop take the last name too. An empty name, as in "exp,,log",
    // matches no entry and fails; a name given twice is checked twice.
    names += ",";
    for (std::size_t start = 0, comma; (comma = names.find (',', start)) != std::string::npos; start = comma + 1)
    {
        const std::string name = names.substr (start, comma - start);
        const auto* found = std::find_if (std::begin (entries), std::end (entries), [&] (const Entry& e) { return name == e.name; });
        if (found == std::end (entries))
            return false;
        o.functions.push_back (found);
    }
    return ! o.functions.empty();
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (! parse (argc, argv, o))
    {
        std::fprintf (stderr, "usage: %s [--functions exp,exp10,log,log10,sin,cos] [--stride n] [--threads n] [--hash-only] [--no-libc]\n", argv[0]);
        return 2;
    }
    // hardware_concurrency may report 0, hence the floor of one thread. Non-numeric --threads text
    // parses to 0 and also lands here.
    const unsigned threads = o.threads != 0 ? o.threads : std::max (1u, std::thread::hardware_concurrency());
    constexpr std::uint64_t all = std::uint64_t { 1 } << 32;
    constexpr std::uint64_t chunk = std::uint64_t { 1 } << 22; // a multiple of any sensible stride's period
    bool allCorrect = true;
    std::uint64_t combined = 0;

    for (const Entry* e : o.functions)
    {
        Totals t;
        // Hands out 2^22-input chunks. Each thread takes the next start until it passes 2^32, so
        // the threads share 1024 chunks.
        std::atomic<std::uint64_t> next { 0 };
        std::vector<std::thread> pool;
        for (unsigned k = 0; k < threads; ++k)
            pool.emplace_back ([&] {
                for (std::uint64_t begin; (begin = next.fetch_add (chunk)) < all;)
                {
                    // first input of this chunk on the stride's grid
                    const std::uint64_t first = (begin + o.stride - 1) / o.stride * o.stride;
                    checkRange (*e, o, first, std::min (begin + chunk, all), t);
                }
            });
        for (auto& th : pool)
            th.join();

        // Each function's hash is folded in through mix, so the combined hash depends on the order
        // given to --functions.
        combined = mix (combined ^ t.hash.load());
        std::printf ("%-6s inputs %" PRIu64 "  hash %016" PRIx64, e->name, t.checked.load(), t.hash.load());
        if (! o.hashOnly)
        {
            std::printf ("  ours: %" PRIu64 " not correctly rounded", t.oursWrong.load());
            if (o.libc)
                std::printf ("  libc: %" PRIu64 " not correctly rounded, max %.3f ulp", t.libcWrong.load(),
                             static_cast<double> (t.libcWorstUlpMilli.load()) / 1000.0);
            std::printf ("  (reference needed quad precision %" PRIu64 " times, unresolved %" PRIu64 ")",
                         t.neededQuad.load(), t.unresolved.load());
        }
        std::printf ("\n");
        // Sorted so the listing does not depend on which thread found what. The first 50 print as
        // initializer lines pairing input bits with correctly rounded output bits.
        std::sort (t.oursWrongInputs.begin(), t.oursWrongInputs.end());
        for (std::size_t k = 0; k < t.oursWrongInputs.size() && k < 50; ++k)
        {
            const std::uint32_t in = t.oursWrongInputs[k];
            const float x = floatFromBits (in);
            const float want = floatreference::correctlyRounded (e->function, x).value;
            std::printf ("    { 0x%08" PRIx32 "u, 0x%08" PRIx32 "u }, // %s(%a) = %a, ours %a\n", in,
                         floatreference::bitsOf (want), e->name, static_cast<double> (x), static_cast<double> (want),
                         static_cast<double> (e->ours (x)));
        }
        std::sort (t.hardInputs.begin(), t.hardInputs.end());
        if (o.hardCases)
        {
            std::printf ("  %zu hard cases, the first 60:", t.hardInputs.size());
            for (std::size_t k = 0; k < t.hardInputs.size() && k < 60; ++k)
                std::printf ("%s0x%08" PRIx32 "u,", k % 6 == 0 ? "\n    " : " ", t.hardInputs[k]);
            std::printf ("\n");
        }
        // An input whose reference stayed unresolved also fails the run, since its correct
        // rounding is unknown.
        allCorrect = allCorrect && t.oursWrong == 0 && t.unresolved == 0;
    }
    std::printf ("combined hash %016" PRIx64 "\n", combined);
    return allCorrect ? 0 : 1;
}
