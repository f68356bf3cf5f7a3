#pragma once
// Hostile values built from their structure, for the boundary fuzzer: every
// VARTYPE with and without VT_BYREF and VT_ARRAY, arrays of 0 to 65
// dimensions with bounds at both ends of the 32-bit range, element sizes,
// features and stored types that contradict the declared type, nesting,
// arrays that hold themselves or share a sub-array, null pointers where a
// pointer belongs, and random DISPPARAMS. The table of known cases is
// tests/support/hostile_values.h; this builds the cases nobody listed.
//
// Everything a value refers to lives in the generator's arena and is freed
// by the arena, never by following the value: an array is created locked
// and FADF_STATIC, so that a callee that clears or destroys it (following
// its possibly lying features) frees nothing. Only a top-level text or
// object is the receiver's own when a value is handed out as a result.
//
// Each value is a function of (seed, index) alone, so one value can be
// built again by its index.

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quenbrook::testing {

// splitmix64: the same numbers on every compiler and bitness.
class Random {
public:
    explicit Random(std::uint64_t seed = 0) noexcept : state_(seed) {}
    std::uint64_t Next() noexcept {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 for n == 0.
    std::uint32_t Below(std::uint32_t n) noexcept {
        return n ? static_cast<std::uint32_t>(Next() % n) : 0;
    }
    // True `in` times out of `of`.
    bool Chance(std::uint32_t in, std::uint32_t of) noexcept { return Below(of) < in; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) noexcept {
        return items[Below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t state_;
};

// An object for VT_UNKNOWN and VT_DISPATCH values, for names values that
// are enumerable, and for error information: it counts its references and
// notes a release below zero. It belongs to the arena.
class HostileObject;

// What a generated enumerator does when asked for elements.
enum class EnumeratorKind {
    Honest,            // a few hostile elements, then S_FALSE
    ClaimsMore,        // reports more fetched than it was asked for
    FillsNothing,      // reports every slot fetched, writes none
    NeverEnds,         // S_OK with an element, forever
    OddStatus,         // a success status other than S_OK or S_FALSE, or a failure
};

class HostileGenerator {
public:
    explicit HostileGenerator(std::uint64_t seed);
    ~HostileGenerator();
    HostileGenerator(const HostileGenerator&) = delete;
    HostileGenerator& operator=(const HostileGenerator&) = delete;

    std::uint64_t seed() const noexcept { return seed_; }

    // Frees everything made for the previous value and starts value
    // `index`: its numbers depend on the seed and the index only. With
    // `describe`, what is built is also written down (Description()).
    void Begin(std::uint64_t index, bool describe = false);
    // Frees what the arena holds.
    void Clear();

    // A hostile value of any shape, owned by the arena (for [in] arguments).
    VARIANT Value();
    // A value handed over as a call's result: as Value(), but a top-level
    // text is a copy and a top-level object has a reference of its own, both
    // the receiver's to free.
    VARIANT Result(bool names);
    // Arguments for IDispatch::Invoke; the arrays belong to the arena.
    DISPPARAMS Params();
    // A DISPID near the `count` methods of an interface, or one far off.
    DISPID Member(int count);
    // Invoke's flags: the usual ones and nonsense.
    WORD InvokeFlags();
    // A status a careless or broken component may return; S_OK most often.
    HRESULT Status();
    // A number: small, at the ends of the 32-bit range, or random.
    long Number();
    // Error information for the thread as a failing component may leave
    // it: none, a null, empty, huge or odd description, or an error object
    // whose GetDescription fails or answers without a text.
    void SetErrorInformation(REFIID iid);

    Random& random() noexcept { return random_; }
    const std::string& Description() const noexcept { return description_; }
    // How many objects of the arena were released more often than referenced.
    int OverReleased() const noexcept;

private:
    struct Arena;
    void Build(VARIANT& value, int depth);
    void BuildScalar(VARIANT& value, VARTYPE base);
    void BuildReference(VARIANT& value, VARTYPE base, int depth);
    SAFEARRAY* BuildArray(VARTYPE declared, int depth);
    void FillElements(SAFEARRAY* array, VARTYPE real, std::size_t count, std::size_t stride, int depth);
    void BuildDeep(VARIANT& value);
    VARTYPE AnyType();
    BSTR Text();
    IUnknown* Object(bool enumerable);
    void Note(const std::string& text);

    std::uint64_t seed_;
    Random random_;
    std::unique_ptr<Arena> arena_;
    bool describe_ = false;
    std::string description_;
    // Arrays built for the current value, for holding themselves or being
    // shared by several elements.
    std::vector<SAFEARRAY*> made_;
    std::vector<VARIANT*> held_;
};

}  // namespace quenbrook::testing
