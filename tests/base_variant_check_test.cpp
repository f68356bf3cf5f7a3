// The structural check of a VARIANT and the count of an array's elements,
// on arrays the automation runtime makes and on descriptors made by hand
// that lie about their elements, their counts and their dimensions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/com_owners.h"
#include "base/variant_check.h"
#include "tests/support/hostile_values.h"

namespace quenbrook {
namespace {

using ::testing::HasSubstr;

// What the count is expected to give when the product of the dimensions does not fit a
// std::size_t. A 64-bit build gets there past 64 bits, a 32-bit build already at 65536 by 65536.
constexpr std::size_t kSaturated = std::numeric_limits<std::size_t>::max();

// A SAFEARRAY descriptor filled by hand, as a client that lies would fill
// it; its data, if any, belongs to the test.
class HandArray {
public:
    // The runtime allocates no descriptor for zero dimensions, so 0 asks for one and cDims is
    // overwritten afterwards. VT_EMPTY stands for "no stored type" and picks the plain allocation;
    // another type goes through SafeArrayAllocDescriptorEx, which records it with the descriptor.
    explicit HandArray(USHORT dims, VARTYPE stored = VT_EMPTY) {
        const HRESULT made = stored == VT_EMPTY ? SafeArrayAllocDescriptor(dims ? dims : 1, &array_)
                                                : SafeArrayAllocDescriptorEx(stored, dims ? dims : 1, &array_);
        EXPECT_EQ(made, S_OK);
        array_->cDims = dims;
    }
    // A copy would destroy the same descriptor a second time.
    HandArray(const HandArray&) = delete;
    HandArray& operator=(const HandArray&) = delete;
    // Undoes what a row wrote before the descriptor goes back to the runtime. The data belongs to
    // the test, so its pointer is dropped, and the lock count goes to 0 because the runtime does
    // not destroy the descriptor of a locked array.
    ~HandArray() {
        array_->fFeatures &= ~FADF_RECORD;  // no record information to release
        array_->pvData = nullptr;
        array_->cLocks = 0;
        SafeArrayDestroyDescriptor(array_);
    }
    SAFEARRAY* get() const noexcept { return array_; }
    SAFEARRAY* operator->() const noexcept { return array_; }
    // Dimension counts as SafeArrayCreate takes them, leftmost first.
    HandArray& Counts(std::vector<ULONG> counts) {
        // A descriptor keeps its bounds in reverse, rightmost dimension first: for {2, 3, 4} the 2
        // goes to rgsabound[2] and the 4 to rgsabound[0]. There must be no more counts than the
        // constructor was given dimensions, or this writes past the descriptor.
        for (std::size_t d = 0; d < counts.size(); ++d) array_->rgsabound[counts.size() - 1 - d].cElements = counts[d];
        return *this;
    }

private:
    SAFEARRAY* array_ = nullptr;
};

// The VARIANT only borrows the array. It must not be cleared, since VariantClear would destroy an
// array that its owner in the test destroys too.
VARIANT Holding(VARTYPE type, SAFEARRAY* array) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = type;
    V_ARRAY(&value) = array;
    return value;
}

// ---------------------------------------------------------------------------
// The count: from each dimension's cElements, saturating.

TEST(SafeArrayElementCount, CountsFromEachDimensionsElementsAndSaturates) {
    // The shift is made in 64 bits, so it is well defined on a 32-bit build as well, where 2^32
    // has no std::size_t and the count saturates instead.
    const std::size_t two_to_32 = sizeof(std::size_t) > 4 ? static_cast<std::size_t>(std::uint64_t{1} << 32) : kSaturated;
    // 65536 five times is 2^80. The two rows that mix 0 with 0xFFFFFFFF hold the count to the same
    // answer in either order: an empty dimension makes the array empty even after the product has
    // saturated, so a count cannot stop at the first overflow.
    struct Row {
        const char* label;
        std::vector<ULONG> counts;
        std::size_t expected;
    } rows[] = {
        {"no dimensions", {}, 0},
        {"one dimension", {7}, 7},
        {"three dimensions", {2, 3, 4}, 24},
        {"an empty dimension", {5, 0}, 0},
        {"65536 by 65536, past 32 bits", {65536, 65536}, two_to_32},
        {"65536 five times, past 64 bits", {65536, 65536, 65536, 65536, 65536}, kSaturated},
        {"an empty dimension after the product saturated", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}, 0},
        {"an empty dimension before huge ones", {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HandArray array(static_cast<USHORT>(row.counts.size()));
        array.Counts(row.counts);
        EXPECT_EQ(safearray_element_count(array.get()), row.expected);
    }
    EXPECT_EQ(safearray_element_count(nullptr), 0u);
}

// An empty dimension from the lowest 32-bit bound: its upper bound wraps
// to 2147483647, so upper - lower + 1 claims 2^32 elements.
TEST(SafeArrayElementCount, AnEmptyDimensionFromTheLowest32BitBoundIsEmpty) {
    SAFEARRAYBOUND bounds[] = {{3, 0}, {0, INT_MIN}};
    const unique_safearray array(SafeArrayCreate(VT_BSTR, 2, bounds));
    ASSERT_TRUE(array);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array.get(), 2, &upper), S_OK);
    EXPECT_EQ(upper, INT_MAX) << "the bound wraps, so counting from bounds fails";
    EXPECT_EQ(safearray_element_count(array.get()), 0u);
    // Dimensions are numbered from 1, leftmost first, as SafeArrayGetUBound numbers them. A number
    // past the last dimension gives 0.
    EXPECT_EQ(safearray_dimension_count(array.get(), 1), 3u);
    EXPECT_EQ(safearray_dimension_count(array.get(), 2), 0u);
    EXPECT_EQ(safearray_dimension_count(array.get(), 3), 0u);
    // An array with an empty dimension is well formed, and a refusal that converts to false means
    // the value was accepted.
    const VARIANT value = Holding(VT_ARRAY | VT_BSTR, array.get());
    EXPECT_FALSE(check_variant(value));
}

// ---------------------------------------------------------------------------
// The check.

struct Refused {
    // S_OK for an accepted value. In the rows below, DISP_E_BADVARTYPE goes with a value whose
    // type or structure does not hold together, and DISP_E_TYPEMISMATCH with one that nests too
    // deep, holds too much or holds an array where it may not.
    HRESULT status;
    std::wstring description;  // empty: accepted
};

// Compares the sentence as well as the status, so rewording a description in the check fails these
// tests. Without rules given, the defaults of variant_rules apply.
void ExpectOutcome(const VARIANT& value, const Refused& expected, const variant_rules& rules = {}) {
    const variant_refusal refusal = check_variant(value, rules);
    EXPECT_EQ(refusal.status, expected.status) << std::hex << refusal.status;
    EXPECT_EQ(refusal.description, expected.description);
}

const Refused kAccepted{S_OK, L""};
// One sentence serves a wrong element size, wrong features and a wrong stored type alike, so a
// row's label has to say which of them it is about.
Refused NotOfItsType(const wchar_t* type) {
    return {DISP_E_BADVARTYPE, std::wstring(L"The elements of the ") + type + L" value are not of its type."};
}

// Arrays the runtime makes, declared as their own type or as another.
TEST(VariantCheck, AnArraysFeaturesSizeAndStoredTypeAgreeWithTheDeclaredType) {
    // Each property catches what the others miss. Doubles and texts are both 8 bytes on 64-bit, so
    // only the features tell them apart; VT_R4 and VT_I4 are both 4 bytes and neither has a
    // feature of its own, so only the stored type does.
    struct Row {
        const char* label;
        VARTYPE made;
        VARTYPE declared;
        Refused expected;
    } rows[] = {
        {"texts as texts", VT_BSTR, VT_ARRAY | VT_BSTR, kAccepted},
        {"variants as variants", VT_VARIANT, VT_ARRAY | VT_VARIANT, kAccepted},
        {"objects as objects", VT_DISPATCH, VT_ARRAY | VT_DISPATCH, kAccepted},
        {"unknowns as unknowns", VT_UNKNOWN, VT_ARRAY | VT_UNKNOWN, kAccepted},
        {"decimals as decimals", VT_DECIMAL, VT_ARRAY | VT_DECIMAL, kAccepted},
        {"whole numbers as whole numbers", VT_INT, VT_ARRAY | VT_INT, kAccepted},
        {"booleans as booleans", VT_BOOL, VT_ARRAY | VT_BOOL, kAccepted},
        {"variants as 32-bit numbers", VT_VARIANT, VT_ARRAY | VT_I4, NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"variants as texts", VT_VARIANT, VT_ARRAY | VT_BSTR, NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"doubles as texts (the size of a pointer on 64-bit)", VT_R8, VT_ARRAY | VT_BSTR,
         NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"32-bit numbers as texts (the size of a pointer on 32-bit)", VT_I4, VT_ARRAY | VT_BSTR,
         NotOfItsType(L"VT_ARRAY | VT_BSTR")},
        {"texts as 32-bit numbers", VT_BSTR, VT_ARRAY | VT_I4, NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"floats as 32-bit numbers (same size, stored type differs)", VT_R4, VT_ARRAY | VT_I4,
         NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"objects as unknowns", VT_DISPATCH, VT_ARRAY | VT_UNKNOWN, NotOfItsType(L"VT_ARRAY | VT_UNKNOWN")},
        {"unknowns as variants", VT_UNKNOWN, VT_ARRAY | VT_VARIANT, NotOfItsType(L"VT_ARRAY | VT_VARIANT")},
        {"32-bit numbers as variants", VT_I4, VT_ARRAY | VT_VARIANT, NotOfItsType(L"VT_ARRAY | VT_VARIANT")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const unique_safearray array(SafeArrayCreateVector(row.made, 0, 3));
        ASSERT_TRUE(array);
        ExpectOutcome(Holding(row.declared, array.get()), row.expected);
        // Through a reference to the array, the same.
        SAFEARRAY* held = array.get();
        VARIANT reference;
        V_VT(&reference) = static_cast<VARTYPE>(row.declared | VT_BYREF);
        // A reference to an array points to the variable that holds the SAFEARRAY pointer, not to
        // the array, so `held` has to stay alive during the check.
        V_ARRAYREF(&reference) = &held;
        const variant_refusal refusal = check_variant(reference);
        // Only the status is compared, because the row's sentence names the type without VT_BYREF.
        EXPECT_EQ(refusal.status, row.expected.status);
    }
}

// Descriptors filled by hand: dimensions, sizes and counts that lie.
TEST(VariantCheck, ADescriptorThatLiesIsRefusedBeforeItsDataIsRead) {
    const std::wstring i4 = L"The VT_ARRAY | VT_I4 value's array ";
    // Real data of 16 bytes. Some rows claim far more than that, so a check that read elements
    // before judging the descriptor would run past the end of this array.
    LONG numbers[4] = {1, 2, 3, 4};
    struct Row {
        const char* label;
        USHORT dims;
        // Runs after the constructor has set cDims, and changes the descriptor in place. What it
        // leaves there is undone by the destructor of HandArray.
        std::function<void(HandArray&)> fill;
        Refused expected;
        VARTYPE declared = VT_ARRAY | VT_I4;
        VARTYPE stored = VT_EMPTY;  // the type SafeArrayAllocDescriptorEx keeps, if any
    } rows[] = {
        {"no dimensions", 0, [](HandArray&) {}, {DISP_E_BADVARTYPE, i4 + L"has no dimensions."}},
        {"65 dimensions", 65,
         [](HandArray& a) {
             a->cbElements = 4;
             // Each dimension has one element, so the product is 1 and nothing but the number of
             // dimensions can be the reason for the refusal.
             for (int d = 0; d < 65; ++d) a->rgsabound[d].cElements = 1;
         },
         {DISP_E_BADVARTYPE, i4 + L"has 65 dimensions; an array has at most 64."}},
        {"64 dimensions of one element", 64,
         [&](HandArray& a) {
             a->cbElements = 4;
             a->pvData = numbers;
             for (int d = 0; d < 64; ++d) a->rgsabound[d].cElements = 1;
         },
         kAccepted},
        {"a cbElements of 8 for 32-bit numbers", 1,
         [&](HandArray& a) {
             // Two elements of 8 bytes would fit the 16 bytes of `numbers`; the row is refused
             // because a VT_I4 element has 4 bytes.
             a->cbElements = 8;
             a->pvData = numbers;
             a.Counts({2});
         },
         NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"a cbElements of 0", 1,
         [&](HandArray& a) {
             // With an element size of 0 any number of elements takes no bytes, so a limit on the
             // total size alone would let this descriptor pass.
             a->cbElements = 0;
             a->pvData = numbers;
             a.Counts({2});
         },
         NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"the texts feature on 32-bit numbers", 1,
         [&](HandArray& a) {
             a->cbElements = 4;
             // The feature tells the runtime to copy and free each element as a BSTR, which would
             // turn the numbers 1 to 4 into pointers.
             a->fFeatures = FADF_BSTR;
             a->pvData = numbers;
             a.Counts({4});
         },
         NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"counts whose product passes 32 bits", 2,
         [&](HandArray& a) {
             a->cbElements = 4;
             a->pvData = numbers;
             // 2^32 elements of 4 bytes are 2^34 bytes: more than a 32-bit process can address,
             // but not more than a 64-bit one can. The 64-bit build accepts the claim because a
             // descriptor does not record how much memory pvData really has.
             a.Counts({0x10000, 0x10000});
         },
         sizeof(void*) == 4 ? Refused{DISP_E_BADVARTYPE, i4 + L"claims more elements than memory can hold."}
                            : kAccepted},
        {"counts whose product passes 64 bits", 5,
         [&](HandArray& a) {
             a->cbElements = 4;
             a->pvData = numbers;
             a.Counts({0x10000, 0x10000, 0x10000, 0x10000, 0x10000});
         },
         {DISP_E_BADVARTYPE, i4 + L"claims more elements than memory can hold."}},
        {"elements but no data", 1,
         [](HandArray& a) {
             a->cbElements = 4;
             a.Counts({3});
         },
         {DISP_E_BADVARTYPE, L"The data of the VT_ARRAY | VT_I4 value cannot be reached."}},
        {"no elements and no data", 2,
         [](HandArray& a) {
             a->cbElements = 4;
             // 3 times 0 is no elements, so there is nothing to reach and a null pvData is no
             // contradiction. The row before has 3 elements and is refused for the same null
             // pointer.
             a.Counts({3, 0});
         },
         kAccepted},
        // Copying records goes through the array's record information.
        {"records with no record information", 1,
         [&](HandArray& a) {
             a->cbElements = 8;
             a->fFeatures = FADF_RECORD;
             a->pvData = numbers;
             a.Counts({1});
         },
         {DISP_E_BADVARTYPE, L"The VT_ARRAY | VT_RECORD value's array has no record information."},
         VT_ARRAY | VT_RECORD},
        {"records whose record information is a stored type", 1,
         [&](HandArray& a) {
             a->cbElements = 8;
             // Added with |= to keep the feature that says a type is stored. The runtime keeps a
             // stored type and the record information pointer in the same space before the
             // descriptor, so a check that looked at FADF_RECORD alone would take the number VT_CY
             // for a pointer and follow it.
             a->fFeatures |= FADF_RECORD;
             a->pvData = numbers;
             a.Counts({1});
         },
         NotOfItsType(L"VT_ARRAY | VT_RECORD"), VT_ARRAY | VT_RECORD, VT_CY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HandArray array(row.dims, row.stored);
        row.fill(array);
        ExpectOutcome(Holding(row.declared, array.get()), row.expected);
    }
}

// Types, references and records, at the top and inside an array of
// variants.
TEST(VariantCheck, TypesThatHoldNothingToReferToAndNullPointersAreRefused) {
    struct Row {
        const char* label;
        // A code without a name is shown as its number: VT_ARRAY | 99 is 8192 + 99 = 8291, and
        // VT_BYREF | VT_VECTOR | VT_I4 is 16384 + 4096 + 3 = 20483.
        VARTYPE type;
        bool null_pointer;
        Refused expected;
    } rows[] = {
        {"a reference to VT_EMPTY", VT_BYREF | VT_EMPTY, false,
         {DISP_E_BADVARTYPE, L"The type VT_BYREF | VT_EMPTY is no type a value can have."}},
        {"an array of VT_NULL", VT_ARRAY | VT_NULL, false,
         {DISP_E_BADVARTYPE, L"The type VT_ARRAY | VT_NULL is no type a value can have."}},
        {"an array of a code with no name", VT_ARRAY | 99, false,
         {DISP_E_BADVARTYPE, L"The type VT 8291 is no type a value can have."}},
        {"a vector reference", VT_BYREF | VT_VECTOR | VT_I4, false,
         {DISP_E_BADVARTYPE, L"The type VT 20483 is no type a value can have."}},
        {"a null reference to a text", VT_BYREF | VT_BSTR, true,
         {DISP_E_BADVARTYPE, L"The VT_BYREF | VT_BSTR value refers to nothing (a null reference)."}},
        {"a record without its information", VT_RECORD, true,
         {DISP_E_BADVARTYPE, L"The VT_RECORD value has no record information."}},
        {"a code with no name, alone: the method says what it makes of it", 99, false, kAccepted},
        {"a lone VT_VARIANT: the method says what it makes of it", VT_VARIANT, false, kAccepted},
        {"a null text", VT_BSTR, true, kAccepted},
        {"a null object", VT_DISPATCH, true, kAccepted},
        {"a null array", VT_ARRAY | VT_I4, true, kAccepted},
    };
    // Zeroed memory for the rows whose pointer must not be null, so that they are judged by their
    // type and not refused as a null reference.
    LONGLONG room[4] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = row.type;
        // Texts, objects, arrays and references keep their pointer in the same place of the union,
        // so this one assignment serves them all.
        V_BYREF(&value) = row.null_pointer ? nullptr : room;
        // A record has two pointers, and V_BYREF sets only the one to its data.
        if (row.type == VT_RECORD) V_RECORDINFO(&value) = nullptr;
        ExpectOutcome(value, row.expected);
        // The same value as the one element of an array of variants.
        const unique_safearray array(SafeArrayCreateVector(VT_VARIANT, 0, 1));
        {
            const safearray_data data(array.get());
            // A plain copy of the bits, which gives the array no right to what the element points
            // to. The element is emptied again below, or destroying the array would clear it and
            // free that.
            data.data<VARIANT>()[0] = value;
        }
        // The expected sentence is the same as at the top: it names the type of the element at
        // fault, not that of the array around it.
        ExpectOutcome(Holding(VT_ARRAY | VT_VARIANT, array.get()), row.expected);
        {
            const safearray_data data(array.get());
            VariantInit(&data.data<VARIANT>()[0]);  // the element was never the array's
        }
    }
}

// Values that would make a recursive walk overflow the stack or never end.
class VariantCheckWalk : public ::testing::Test {
public:  // for the rows' lambdas, which take the fixture
    // An array of `count` variants over `below` (HostileValue::Shared),
    // freed with the fixture, not through its elements.
    SAFEARRAY* Level(ULONG count, SAFEARRAY* below, bool by_value = false) {
        // Each element gets the same `below`, so little memory stands for a large walk: Level(3,
        // Level(3, nullptr)) has 6 variants in two arrays, but a walk meets 3 + 9 = 12. Calls nest
        // from the innermost level outwards.
        return arrays_.Shared(count, below, by_value);
    }
    // Element `index` of `array` made to hold `held` by value.
    static void Hold(SAFEARRAY* array, ULONG index, SAFEARRAY* held) {
        const safearray_data data(array);
        VARIANT& element = data.data<VARIANT>()[index];
        // The old content is overwritten without being cleared, as the fixture and not the element
        // frees the arrays. `array` must be an array of variants with more than `index` elements.
        V_VT(&element) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&element) = held;
    }
    testing::HostileValue arrays_;  // keeps the arrays and what their references refer to
};

// Three budgets bound the walk: the elements and references visited in arrays of variants, the
// arrays and references met with the top array included, and the elements of arrays below the top.
// Most rows open some budgets fully, so that the expected sentence shows which one ran out.
TEST_F(VariantCheckWalk, SharedSubArraysAreWalkedWithinTheBudgets) {
    const Refused elements{DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds more than 16777216 "
                                                L"elements in its arrays of variants and references."};
    const Refused nested{DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds more than 4096 arrays and "
                                              L"references."};
    // 1048576 is 256 times 4096. Numbers shared by 256 references therefore fit exactly, while 257
    // references reach 1052672 and are refused.
    const Refused inner{DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds more than 1048576 elements in the "
                                             L"arrays inside its arrays of variants."};
    // No count can pass the largest std::size_t, so this value switches a budget off.
    const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
    struct Row {
        const char* label;
        std::function<SAFEARRAY*(VariantCheckWalk&)> make;
        std::size_t visit_budget, nested_budget;
        Refused expected;
        // Stands last with a default, so that rows which do not name it run with this budget off.
        std::size_t inner_budget = std::numeric_limits<std::size_t>::max();
    } rows[] = {
        // 1000 + 1000^2 + 1000^3 elements to visit in four small arrays.
        {"shared a billion times", [](VariantCheckWalk& w) { return w.Level(1000, w.Level(1000, w.Level(1000, w.Level(1000, nullptr)))); },
         kVariantVisitBudget, kVariantNestedBudget, nested},
        {"shared a billion times, any number of arrays",
         [](VariantCheckWalk& w) { return w.Level(1000, w.Level(1000, w.Level(1000, w.Level(1000, nullptr)))); },
         kVariantVisitBudget, unbounded, elements},
        // 61 + 61^2 + 61^3 references, 61^4 numbers: within the elements'
        // budget, and seconds to copy or write.
        {"shared 61 wide and 4 deep",
         [](VariantCheckWalk& w) { return w.Level(61, w.Level(61, w.Level(61, w.Level(61, nullptr)))); },
         kVariantVisitBudget, kVariantNestedBudget, nested},
        // 3 references, each visited, and 3 + 9 elements.
        {"15 visits, counted to the element", [](VariantCheckWalk& w) { return w.Level(3, w.Level(3, nullptr)); }, 15,
         unbounded, kAccepted},
        {"15 visits, one past the budget", [](VariantCheckWalk& w) { return w.Level(3, w.Level(3, nullptr)); }, 14,
         unbounded,
         {DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds more than 14 elements in its arrays of variants and "
                               L"references."}},
        // The top array and its 4095 references.
        {"4096 arrays and references", [](VariantCheckWalk& w) { return w.Level(4095, w.Level(1, nullptr)); },
         unbounded, kVariantNestedBudget, kAccepted},
        {"4097 arrays and references", [](VariantCheckWalk& w) { return w.Level(4096, w.Level(1, nullptr)); },
         unbounded, kVariantNestedBudget, nested},
        // Numbers below the top count as elements: each reference reaches
        // all of them again.
        {"2048 references to 4096 numbers", [](VariantCheckWalk& w) { return w.Level(2048, w.arrays_.Numbers(4096)); },
         kVariantVisitBudget, kVariantNestedBudget, inner, kVariantInnerBudget},
        {"256 references to 4096 numbers, the inner budget exactly",
         [](VariantCheckWalk& w) { return w.Level(256, w.arrays_.Numbers(4096)); }, kVariantVisitBudget,
         kVariantNestedBudget, kAccepted, kVariantInnerBudget},
        {"257 references to 4096 numbers", [](VariantCheckWalk& w) { return w.Level(257, w.arrays_.Numbers(4096)); },
         kVariantVisitBudget, kVariantNestedBudget, inner, kVariantInnerBudget},
        // Below the top, an array of variants counts its elements in both.
        {"shared 64 wide and 4 deep", [](VariantCheckWalk& w) { return w.Level(64, w.Level(64, w.Level(64, w.Level(64, nullptr)))); },
         kVariantVisitBudget, unbounded, inner, kVariantInnerBudget},
        // The value's own array is not below the top.
        {"a top array of 10,000,000 variants", [](VariantCheckWalk& w) { return w.Level(10000000, nullptr); },
         kVariantVisitBudget, kVariantNestedBudget, kAccepted, kVariantInnerBudget},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        variant_rules rules;
        rules.visit_budget = row.visit_budget;
        rules.nested_budget = row.nested_budget;
        rules.inner_budget = row.inner_budget;
        // The fixture keeps the arrays of each row until the test ends, so the value is only
        // borrowed here and is not cleared.
        ExpectOutcome(Holding(VT_ARRAY | VT_VARIANT, row.make(*this)), row.expected, rules);
    }
}

// An array held by value is destroyed by each place that holds it: once is
// all a value may hold it, references aside.
TEST_F(VariantCheckWalk, AnArrayHeldByValueTwiceIsRefused) {
    const Refused twice{DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds one array in more than one place."};
    // Kept apart from `twice` because the harm differs: an array in two places would be destroyed
    // twice, while an array inside itself would also give a recursive walk no end.
    const Refused itself{DISP_E_TYPEMISMATCH, L"The VT_ARRAY | VT_VARIANT value holds an array inside itself."};
    struct Row {
        const char* label;
        std::function<SAFEARRAY*(VariantCheckWalk&)> make;
        Refused expected;
    } rows[] = {
        {"two elements hold one array", [](VariantCheckWalk& w) { return w.Level(2, w.Level(2, nullptr), true); },
         twice},
        {"two levels apart",
         [](VariantCheckWalk& w) {
             SAFEARRAY* leaf = w.Level(2, nullptr);
             // Both elements of `top` first refer to the middle array, which holds `leaf` by
             // value. Element 1 is then replaced by `leaf` itself, so its two holders sit at
             // different depths and comparing the elements of one array would not find them.
             SAFEARRAY* top = w.Level(2, w.Level(1, leaf, true));
             Hold(top, 1, leaf);
             return top;
         },
         twice},
        {"an element holds the array it is in",
         [](VariantCheckWalk& w) {
             SAFEARRAY* top = w.Level(2, nullptr);
             Hold(top, 1, top);
             return top;
         },
         itself},
        {"held inside itself through a reference",
         [](VariantCheckWalk& w) {
             SAFEARRAY* top = w.Level(1, nullptr);
             // The way back to `top` is a reference, which is otherwise free to share an array.
             // The cycle is refused all the same, since a walk follows references too.
             SAFEARRAY* middle = w.Level(1, top);
             Hold(top, 0, middle);
             return top;
         },
         itself},
        {"references share one array", [](VariantCheckWalk& w) { return w.Level(3, w.Level(2, nullptr)); }, kAccepted},
        {"held by value once and referred to",
         [](VariantCheckWalk& w) {
             SAFEARRAY* leaf = w.Level(2, nullptr);
             SAFEARRAY* top = w.Level(2, leaf);
             // Element 0 now holds `leaf` by value and element 1 still refers to it. Only one
             // place would destroy it, so the value is accepted.
             Hold(top, 0, leaf);
             return top;
         },
         kAccepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ExpectOutcome(Holding(VT_ARRAY | VT_VARIANT, row.make(*this)), row.expected);
    }
}

TEST_F(VariantCheckWalk, NestingFarPastTheLimitIsRefusedWithoutOverflowingTheStack) {
    struct Row {
        const char* label;
        std::function<void(testing::HostileValue&)> make;
        Refused expected;
    } rows[] = {
        {"arrays of variants 100,000 deep", [](testing::HostileValue& h) { testing::Nested(h, 100000); },
         {DISP_E_TYPEMISMATCH, testing::kTooDeep}},
        {"100,000 deep, declared VT_ARRAY | VT_I4",
         [](testing::HostileValue& h) {
             testing::Nested(h, 100000);
             // The mismatch of the outermost array is reported, not the depth: an array is judged
             // against its declared type before its elements are walked.
             V_VT(&h.value()) = VT_ARRAY | VT_I4;
         },
         NotOfItsType(L"VT_ARRAY | VT_I4")},
        {"references to variants 100,000 deep",
         [](testing::HostileValue& h) {
             // Built from the bottom up, each new VARIANT referring to the one before. With the
             // value itself on top, 100,001 references lead to the VT_I4.
             VARIANT* below = &h.Held();
             V_VT(below) = VT_I4;
             for (int i = 0; i < 100000; ++i) {
                 VARIANT* above = &h.Held();
                 V_VT(above) = VT_BYREF | VT_VARIANT;
                 V_VARIANTREF(above) = below;
                 below = above;
             }
             V_VT(&h.value()) = VT_BYREF | VT_VARIANT;
             V_VARIANTREF(&h.value()) = below;
         },
         {DISP_E_TYPEMISMATCH, L"The VT_BYREF | VT_VARIANT value nests more than 16 levels deep."}},
        {"16 levels, the deepest allowed", [](testing::HostileValue& h) { testing::Nested(h, 16); }, kAccepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Made anew for each row, and alive until after the check because it owns what the value
        // refers to.
        testing::HostileValue value;
        row.make(value);
        ExpectOutcome(value.get(), row.expected);
    }
}

// A parameter that takes fewer types says so before the structure is read.
TEST(VariantCheck, AParameterRefusesATypeItDoesNotTake) {
    variant_rules rules;
    rules.takes = [](VARTYPE type) noexcept { return !(type & VT_ARRAY); };
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_ARRAY | VT_I4;
    // A null array passes the structural check, as a row above shows, so this refusal can only
    // come from `takes`.
    V_ARRAY(&value) = nullptr;
    ExpectOutcome(value, {DISP_E_BADVARTYPE, L"The method takes no value of VT_ARRAY | VT_I4."}, rules);
    V_VT(&value) = VT_I4;
    ExpectOutcome(value, kAccepted, rules);
}

// ---------------------------------------------------------------------------
// Values built from their structure by a seeded generator (ValueForge):
// each is either refused or safe for the runtime's own deep copy, which
// follows the array's features and trusts every pointer. A value the check
// lets through that the copy cannot take crashes this test.

TEST(VariantCheckGenerated, EveryGeneratedValueIsRefusedOrSafeToCopy) {
    variant_rules rules;
    rules.visit_budget = 512;  // keeps the copies of shared arrays small
    int accepted = 0, refused = 0;
    // The seeds are fixed, so a failure comes back on each run, and the trace names the seed that
    // rebuilds the value alone.
    for (std::uint32_t seed = 1; seed <= 100000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing::ValueForge forge(seed);
        VARIANT value = forge.Value(0);
        const variant_refusal refusal = check_variant(value, rules);
        if (refusal) {
            ++refused;
            // Whatever the generator builds, a refusal carries one of these two statuses. A
            // refused value is not copied, as the runtime would follow the very structure the
            // check refused.
            EXPECT_TRUE(refusal.status == DISP_E_BADVARTYPE || refusal.status == DISP_E_TYPEMISMATCH)
                << std::hex << refusal.status;
            EXPECT_THAT(refusal.description, ::testing::StartsWith(L"The "));
            continue;
        }
        ++accepted;
        VARIANT copy;
        VariantInit(&copy);
        // The copy may fail, for instance on a type the runtime does not know; what counts is that
        // it returns. Clearing a copy that was made also runs the runtime's destruction over the
        // same structure. The generated value itself is not cleared here.
        if (SUCCEEDED(VariantCopyInd(&copy, &value))) VariantClear(&copy);
    }
    // Both outcomes are reached, or the generator tests nothing.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace quenbrook
