/*
 * Builds pseudo-random VARIANTs, call parameters, statuses and error information, many of them
 * malformed, for code that must cope with whatever a COM caller or component gives it. Begin picks
 * the random stream for one index, and the building calls after it draw from that stream and put
 * their memory, texts and objects into one arena. Build is the recursive centre: it chooses
 * between scalars, references and arrays, and array elements and referenced variants come back to
 * it. Enumerators draw from the same stream while the callee runs, so the callee's own calls shape
 * what follows. The next Begin or Clear ends the life of everything lent out.
 */
#include "tests/support/hostile_generator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace quenbrook::testing {

// One object for every role a generated value needs: a plain object, an
// enumerable one, its enumerator, and an error object.
class HostileObject final : public IDispatch, public IEnumVARIANT, public IErrorInfo {
public:
    enum class Role { Plain, Enumerable, Enumerator, Error };
    HostileObject(HostileGenerator& generator, Role role) : generator_(generator), role_(role) {}

    Role role() const noexcept { return role_; }
    bool over_released() const noexcept { return over_released_; }
    // Not counted as a reference: the arena owns both objects and frees them together. Null makes
    // Invoke succeed with an empty result.
    HostileObject* enumerator = nullptr;  // what an enumerable object's _NewEnum hands out
    EnumeratorKind kind = EnumeratorKind::Honest;
    // How many items an Honest enumerator still has to give; Next counts it down and Reset does
    // not restore it.
    ULONG honest_left = 0;
    // Status and text are set independently, so a failure may come with a text and a success with
    // null.
    HRESULT description_status = S_OK;
    bool description_null = false;

    // Answers only for the interface that fits the role, so a plain object refuses IEnumVARIANT
    // although the class implements it.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The class inherits IUnknown three times; going through IDispatch each time gives one
        // fixed identity pointer and settles the ambiguity.
        if (iid == IID_IUnknown) *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IDispatch && (role_ == Role::Plain || role_ == Role::Enumerable))
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IEnumVARIANT && role_ == Role::Enumerator)
            *out = static_cast<IEnumVARIANT*>(this);
        else if (iid == IID_IErrorInfo && role_ == Role::Error)
            *out = static_cast<IErrorInfo*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    // The count starts at 0 because the arena, not the count, owns the object, and reaching 0
    // deletes nothing. A Release with no AddRef before it is therefore recorded instead of
    // touching freed memory.
    STDMETHODIMP_(ULONG) Release() override {
        if (references_ == 0) {
            over_released_ = true;
            return 0;
        }
        return static_cast<ULONG>(--references_);
    }

    // IDispatch: only an enumerable object answers, and only DISPID_NEWENUM.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // A null result pointer gets the same answer as an unknown member, so nothing is written
        // through it.
        if (role_ != Role::Enumerable || id != DISPID_NEWENUM || !result) return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        if (!enumerator) return S_OK;  // an empty result: no enumerator at all
        V_VT(result) = VT_UNKNOWN;
        V_UNKNOWN(result) = static_cast<IEnumVARIANT*>(enumerator);
        // The result carries a reference that the receiver must release; without this AddRef a
        // correct receiver would be counted as releasing too often.
        enumerator->AddRef();
        return S_OK;
    }

    // IEnumVARIANT, as `kind` says.
    STDMETHODIMP Next(ULONG count, VARIANT* items, ULONG* fetched) override {
        switch (kind) {
            case EnumeratorKind::Honest: {
                // With 3 items left and a count of 2, the first call gives 2 and S_OK, the next
                // gives 1 and S_FALSE. Each item is made on demand by Result, so its text or
                // object belongs to the caller.
                ULONG n = 0;
                for (; n < count && honest_left; ++n, --honest_left) items[n] = generator_.Result(false);
                if (fetched) *fetched = n;
                return n == count ? S_OK : S_FALSE;
            }
            case EnumeratorKind::ClaimsMore:
                // At most one item is written, while the reported number is 1 to 1000 above the
                // requested count: for a count of 1 it says 2 to 1001. A caller that trusts it
                // reads past its own buffer.
                if (count) items[0] = generator_.Result(false);
                if (fetched) *fetched = count + 1 + generator_.random().Below(1000);
                return S_OK;
            case EnumeratorKind::FillsNothing:
                // The items stay untouched, so the caller sees whatever it put there itself; a
                // caller that did not initialise them reads garbage.
                if (fetched) *fetched = count;
                return S_OK;
            case EnumeratorKind::NeverEnds:
                // Every item is filled properly and the end never comes, so only a bound of the
                // caller's own stops the walk. The texts are fresh allocations outside the arena,
                // which the caller must free.
                for (ULONG n = 0; n < count; ++n) {
                    VariantInit(&items[n]);
                    V_VT(&items[n]) = VT_BSTR;
                    V_BSTR(&items[n]) = SysAllocString(L"again");
                }
                if (fetched) *fetched = count;
                return S_OK;
            case EnumeratorKind::OddStatus:
                if (fetched) *fetched = 0;
                return generator_.Status() == S_OK ? static_cast<HRESULT>(0x00000002) : generator_.Status();
        }
        return E_UNEXPECTED;
    }
    STDMETHODIMP Skip(ULONG) override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IEnumVARIANT** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // IErrorInfo: a description that fails, is null, or is a text.
    STDMETHODIMP GetGUID(GUID* guid) override {
        if (guid) *guid = GUID_NULL;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override {
        if (source) *source = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP GetDescription(BSTR* description) override {
        // The text is allocated whatever the status says, so a caller gets something to free even
        // beside a failure.
        if (!description) return E_POINTER;
        *description = description_null ? nullptr : SysAllocString(L"an error object's own text");
        return description_status;
    }
    STDMETHODIMP GetHelpFile(BSTR* file) override {
        if (file) *file = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetHelpContext(DWORD* context) override {
        if (context) *context = 0;
        return S_OK;
    }

private:
    // Next draws values from it during the callee's run, so the generator must outlive its
    // objects; it does, as its arena holds them.
    HostileGenerator& generator_;
    Role role_;
    long references_ = 0;
    bool over_released_ = false;
};

namespace {

// Compared with the element count times the stride. For 4-byte elements 0x10000 of them make
// exactly 262144 bytes and still fit, while 0x10001 make 262148 and do not.
constexpr std::size_t kDataLimit = 256 * 1024;
// The feature bits that tell a callee to treat elements as texts, interfaces, variants or records.
// BuildArray compares just these with the real type before it puts live pointers into the data.
constexpr USHORT kElementFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;  // bytes of element data one array may really have
// From this depth on Build leaves out its array branches, which keeps the number of nested values
// from exploding.
constexpr int kBuildDepth = 5;                   // levels built by the general rule

// What an array's real storage can be.
constexpr VARTYPE kStorable[] = {VT_I2,  VT_I4,  VT_R4,   VT_R8,      VT_CY,   VT_DATE,     VT_BSTR,
                                 VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL,
                                 VT_I1,  VT_UI1, VT_UI2,  VT_UI4,     VT_I8,   VT_UI8,      VT_INT,
                                 VT_UINT};
// Types that a VARIANT can name. VT_EMPTY, VT_NULL and VT_RECORD are here but have no entry in
// StorageSize, so an array declared with one of them gets another type's storage.
constexpr VARTYPE kNamed[] = {VT_EMPTY, VT_NULL,  VT_I2,      VT_I4,      VT_R4,      VT_R8,  VT_CY,
                              VT_DATE,  VT_BSTR,  VT_DISPATCH, VT_ERROR,  VT_BOOL,    VT_VARIANT,
                              VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1,     VT_UI2,     VT_UI4, VT_I8,
                              VT_UI8,   VT_INT,   VT_UINT,    VT_RECORD};
constexpr VARTYPE kStrange[] = {15, VT_VOID, VT_HRESULT, VT_PTR, VT_SAFEARRAY, VT_CARRAY, VT_USERDEFINED,
                                VT_LPSTR, VT_LPWSTR, VT_FILETIME, VT_BLOB, VT_CLSID, 0x0FFF, 0x0FFE,
                                VT_VECTOR | VT_I4, VT_RESERVED | VT_I4, 0xFFFF, VT_BSTR_BLOB};
constexpr USHORT kFeatureBits[] = {FADF_AUTO,    FADF_STATIC, FADF_EMBEDDED, FADF_FIXEDSIZE,
                                   FADF_RECORD,  FADF_HAVEIID, FADF_HAVEVARTYPE, FADF_BSTR,
                                   FADF_UNKNOWN, FADF_DISPATCH, FADF_VARIANT};
// Element sizes an array may claim whatever its real ones are: zero, sizes too small or too large
// for the type, and two near the limits of 32-bit arithmetic.
constexpr ULONG kLyingSizes[] = {0, 1, 2, 3, 4, 8, 12, 16, 24, 32, 0x7FFFFFFF, 0xFFFFFFFF};
// Lower bounds at the ends of LONG make the upper bound overflow: LONG_MAX with 2 elements would
// end at LONG_MAX + 1.
constexpr LONG kBounds[] = {0, 1, -1, 5, LONG_MIN, LONG_MAX, LONG_MIN + 1, LONG_MAX - 1};
// Several of these wrap in 32-bit products: 0x10000 in two dimensions, or 0x40000000 elements of 4
// bytes, both give 2^32, which is 0 in 32 bits.
constexpr ULONG kHugeCounts[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 0x10001, 65535, 0x40000000};

// The size of one element in array data; 0 means the type cannot be stored, which IsStorable
// relies on. Each type in kStorable needs a nonzero size here, since BuildArray sizes its data by
// it. Pointers and VARIANT differ between 32-bit and 64-bit builds.
std::size_t StorageSize(VARTYPE type) noexcept {
    switch (type) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
        case VT_VARIANT: return sizeof(VARIANT);
        case VT_DECIMAL: return sizeof(DECIMAL);
        default: return 0;
    }
}

bool IsStorable(VARTYPE type) noexcept { return StorageSize(type) != 0; }

// The features a truthful array of this type would carry. Interface arrays have FADF_HAVEIID in
// place of FADF_HAVEVARTYPE because the IID and the VARTYPE use the same hidden bytes before the
// descriptor.
USHORT FeaturesOf(VARTYPE type) noexcept {
    switch (type) {
        case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
        case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
        case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEIID;
        case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEIID;
        default: return FADF_HAVEVARTYPE;
    }
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Everything the values of one index refer to.
// Its memory is a heap of its own, given back whole when the value goes,
// so that a rare large value leaves no high-water mark in the process's
// heap for the fuzzer's measure of growth to meet.
struct HostileGenerator::Arena {
    // Unserialised, so one generator and its values belong to one thread at a time.
    HANDLE heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    std::vector<BSTR> texts;
    std::vector<std::unique_ptr<HostileObject>> objects;

    Arena() {
        if (!heap) throw std::bad_alloc();
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // The texts live in the system's BSTR allocator and the objects in the C++ heap, so destroying
    // the private heap alone would leak both.
    ~Arena() {
        FreeTextsAndObjects();
        if (heap) HeapDestroy(heap);
    }
    // Gives zeroed memory and never null: a size of 0 still gets one byte, so an empty array can
    // have a real data pointer. There is no freeing of single blocks; they go with the heap.
    void* Bytes(std::size_t size) {
        void* bytes = heap ? HeapAlloc(heap, HEAP_ZERO_MEMORY, size ? size : 1) : nullptr;
        if (!bytes) throw std::bad_alloc();
        return bytes;
    }
    VARIANT* Variants(std::size_t count) {
        auto* variants = static_cast<VARIANT*>(Bytes(count * sizeof(VARIANT)));
        for (std::size_t i = 0; i < count; ++i) VariantInit(&variants[i]);
        return variants;
    }
    // A descriptor with room for `dims` bounds and the 16 bytes before it
    // where the platform keeps a stored VARTYPE, IID or record information.
    SAFEARRAY* Descriptor(USHORT dims) {
        // At least one bound is reserved even for 0 dimensions. On 64-bit, 3 dimensions take 16 +
        // 24 + 3 * 8 = 64 bytes.
        const std::size_t size = 16 + offsetof(SAFEARRAY, rgsabound) +
                                 std::max<std::size_t>(dims, 1) * sizeof(SAFEARRAYBOUND);
        auto* bytes = static_cast<unsigned char*>(Bytes(size));
        // The returned pointer lies 16 bytes inside its block, so it cannot be given back to the
        // heap or to SafeArrayDestroy by itself.
        return reinterpret_cast<SAFEARRAY*>(bytes + 16);
    }
    void FreeTextsAndObjects() noexcept {
        for (BSTR text : texts) SysFreeString(text);
        texts.clear();
        // Objects go whatever their reference count is, so a callee must have let go of all of
        // them before the arena is cleared.
        objects.clear();
    }
    void Clear() noexcept {
        FreeTextsAndObjects();
        if (heap) HeapDestroy(heap);
        // This function is noexcept, so a failure to create the heap is reported later, as a
        // bad_alloc from the first allocation.
        heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);  // null fails the next Bytes()
    }
};

HostileGenerator::HostileGenerator(std::uint64_t seed) : seed_(seed), arena_(std::make_unique<Arena>()) {}
HostileGenerator::~HostileGenerator() { Clear(); }

// The order matters. Dropping the error information calls Release on an object that must still
// exist, and made_ and held_ point into the heap that the last step destroys.
void HostileGenerator::Clear() {
    SetErrorInfo(0, nullptr);  // the thread may still hold an error object of the arena
    made_.clear();
    held_.clear();
    arena_->Clear();
}

// The same seed and index start the same stream without making the values before it, so a single
// case can be repeated on its own.
void HostileGenerator::Begin(std::uint64_t index, bool describe) {
    Clear();
    // Multiplying by an odd constant keeps different indexes different modulo 2^64, and the extra
    // generator step spreads neighbouring ones apart. Index 0 uses the seed as it is.
    Random mix(seed_ ^ (index * 0xD1B54A32D192ED03ull));
    random_ = Random(mix.Next());
    describe_ = describe;
    description_.clear();
}

// Counts objects, not surplus calls: one object released three times too often adds 1. It has to
// be read before the next Begin, which destroys the objects and their flags.
int HostileGenerator::OverReleased() const noexcept {
    int count = 0;
    for (const auto& object : arena_->objects) count += object->over_released() ? 1 : 0;
    return count;
}

// Written out at once as well, so that a value that takes the process
// down has been described before it is used.
void HostileGenerator::Note(const std::string& text) {
    if (!describe_) return;
    std::fprintf(stdout, "%s ", text.c_str());
    std::fflush(stdout);
    // Limits only the stored text; the printed one goes on. The check comes before appending, so
    // the stored text can pass 4000 by one note.
    if (description_.size() > 4000) return;
    if (!description_.empty()) description_ += ' ';
    description_ += text;
}

// Of 100 draws about 65 give a named type, 20 VT_VARIANT, 8 a strange one and 7 any number below
// 0x1000. VT_VARIANT has its own share because it is what makes values nest.
VARTYPE HostileGenerator::AnyType() {
    const std::uint32_t r = random_.Below(100);
    if (r < 65) return random_.Pick(kNamed);
    if (r < 85) return VT_VARIANT;
    if (r < 93) return random_.Pick(kStrange);
    return static_cast<VARTYPE>(random_.Below(0x1000));
}

// The arena keeps and frees the text, so a value that holds it only borrows it. Null, empty,
// plain, odd, long and odd-length texts are the cases, and a failed allocation comes back as null
// too.
BSTR HostileGenerator::Text() {
    const std::uint32_t r = random_.Below(100);
    BSTR text = nullptr;
    if (r < 10) return nullptr;
    if (r < 20) {
        text = SysAllocStringLen(L"", 0);
    } else if (r < 70) {
        wchar_t letters[12];
        const std::uint32_t n = 1 + random_.Below(10);
        for (std::uint32_t i = 0; i < n; ++i) letters[i] = static_cast<wchar_t>(L'a' + random_.Below(26));
        text = SysAllocStringLen(letters, n);
    } else if (r < 90) {
        // A prefix of this array is taken, so from 2 characters on it has an embedded null, and
        // from 5 on an unpaired surrogate.
        const wchar_t odd[] = {L'a', 0, L',', L'"', static_cast<wchar_t>(0xD800), L'\'', 0xFFFF, L' '};
        text = SysAllocStringLen(odd, 1 + random_.Below(8));
    } else if (r < 95) {
        const std::uint32_t n = 1 + random_.Below(65536);
        // Null as the source leaves the characters uninitialised, so the loop below must write all
        // of them; it puts a comma at index 6, 13, 20 and so on.
        text = SysAllocStringLen(nullptr, n);
        if (text) {
            for (std::uint32_t i = 0; i < n; ++i) text[i] = (i % 7 == 6) ? L',' : L'x';
        }
    } else {
        // SysStringByteLen says 3 here, but SysStringLen says 1, so code that counts in characters
        // loses the last byte.
        text = SysAllocStringByteLen("abc", 3);  // an odd number of bytes
    }
    if (text) arena_->texts.push_back(text);
    Note(text ? "text(" + std::to_string(SysStringByteLen(text)) + "B)" : "text(null)");
    return text;
}

// The pointer comes without a reference: the arena owns the object, and a value that holds it
// lends it. Whoever gives it away for good must call AddRef first, as Result does.
IUnknown* HostileGenerator::Object(bool enumerable) {
    if (random_.Chance(1, 8)) {
        Note("object(null)");
        return nullptr;
    }
    auto object = std::make_unique<HostileObject>(
        *this, enumerable ? HostileObject::Role::Enumerable : HostileObject::Role::Plain);
    HostileObject* made = object.get();
    arena_->objects.push_back(std::move(object));
    if (enumerable) {
        auto enumerator = std::make_unique<HostileObject>(*this, HostileObject::Role::Enumerator);
        // Out of 100 enumerators 70 are honest, 15 claim more, 2 fill nothing, 2 never end and 11
        // answer with an odd status.
        const std::uint32_t r = random_.Below(100);
        // The two that never end cost a walk up to the tool's bound each.
        enumerator->kind = r < 70   ? EnumeratorKind::Honest
                           : r < 85 ? EnumeratorKind::ClaimsMore
                           : r < 87 ? EnumeratorKind::FillsNothing
                           : r < 89 ? EnumeratorKind::NeverEnds
                                    : EnumeratorKind::OddStatus;
        enumerator->honest_left = random_.Below(6);
        Note("enumerable(kind " + std::to_string(static_cast<int>(enumerator->kind)) + ")");
        // One in 20 enumerable objects stays without its enumerator, which its Invoke then shows
        // as success with an empty result.
        if (!random_.Chance(1, 20)) made->enumerator = enumerator.get();
        arena_->objects.push_back(std::move(enumerator));
    } else {
        Note("object");
    }
    // Handed out as its IDispatch, so the same pointer is valid whether the value says VT_DISPATCH
    // or VT_UNKNOWN.
    return static_cast<IDispatch*>(made);
}

void HostileGenerator::BuildScalar(VARIANT& value, VARTYPE type) {
    // The mask drops the flag bits, so 0xFFFF is handled as 0x0FFF, which lies above VT_CLSID and
    // gets null pointers below.
    const VARTYPE base = static_cast<VARTYPE>(type & VT_TYPEMASK);
    V_VT(&value) = type;
    // Random bits first: numbers, dates, decimals and codes of every kind.
    const std::uint64_t bits = random_.Next();
    std::memcpy(&V_UI8(&value), &bits, sizeof bits);
    // A decimal covers the whole first 16 bytes of the VARIANT, more than the 8 random ones
    // written so far. With a flag in the type the payload is not a decimal, so it is left out.
    if (base == VT_DECIMAL && !(type & (VT_VECTOR | VT_ARRAY | VT_BYREF | VT_RESERVED))) {
        std::uint64_t more[2] = {random_.Next(), random_.Next()};
        std::memcpy(&V_DECIMAL(&value), more, sizeof(DECIMAL));
        V_VT(&value) = type;  // the decimal's first two bytes are the VARIANT's type
    }
    // Whatever a callee could take for a pointer is a real one or null.
    if (base == VT_BSTR) V_BSTR(&value) = Text();
    else if (base == VT_DISPATCH || base == VT_UNKNOWN) V_UNKNOWN(&value) = Object(false);
    else if (base == VT_RECORD || base == VT_LPSTR || base == VT_LPWSTR || base == VT_PTR ||
             base == VT_SAFEARRAY || base == VT_CARRAY || base == VT_BLOB || base == VT_CLSID ||
             base == VT_VARIANT || base > VT_CLSID) {
        V_RECORD(&value) = nullptr;
        V_RECORDINFO(&value) = nullptr;
    }
    Note(Hex(type));
}

// Fills a by-reference value whose target lies in the arena. The target matches the base type,
// except for the null pointers mixed in here and, for arrays, one level further down.
void HostileGenerator::BuildReference(VARIANT& value, VARTYPE type, int depth) {
    const VARTYPE base = static_cast<VARTYPE>(type & VT_TYPEMASK);
    V_VT(&value) = type;
    Note("byref " + Hex(type));
    if (random_.Chance(1, 8)) {
        V_BYREF(&value) = nullptr;
        Note("null");
        return;
    }
    if (base == VT_VARIANT && !(type & VT_ARRAY)) {
        // To another variant, to itself, or to one further up.
        if (!held_.empty() && random_.Chance(1, 8)) {
            V_VARIANTREF(&value) = held_[random_.Below(static_cast<std::uint32_t>(held_.size()))];
            Note("(to one further up)");
            return;
        }
        VARIANT* held = arena_->Variants(1);
        // Registered before it is built, so that something nested inside it can refer back to it
        // and close a cycle; registered afterwards, it could be reached only by later values.
        held_.push_back(held);
        Build(*held, depth + 1);
        V_VARIANTREF(&value) = held;
        return;
    }
    if (type & VT_ARRAY) {
        // VT_BYREF with VT_ARRAY points to a pointer to the descriptor, so a slot is needed in
        // between. A null in the slot is a different case from a null reference.
        auto* slot = static_cast<SAFEARRAY**>(arena_->Bytes(sizeof(SAFEARRAY*)));
        *slot = random_.Chance(1, 10) ? nullptr : BuildArray(base, depth + 1);
        V_ARRAYREF(&value) = slot;
        return;
    }
    // More than the largest scalar needs: a DECIMAL takes 16 bytes. What is not written below
    // stays zero, as for VT_RECORD.
    void* storage = arena_->Bytes(32);
    if (base == VT_BSTR) *static_cast<BSTR*>(storage) = Text();
    else if (base == VT_DISPATCH || base == VT_UNKNOWN) *static_cast<IUnknown**>(storage) = Object(false);
    else if (base != VT_RECORD) {
        const std::uint64_t bits[2] = {random_.Next(), random_.Next()};
        std::memcpy(storage, bits, sizeof bits);
    }
    V_BYREF(&value) = storage;
}

// Makes an array whose descriptor may contradict its data or its declared type. The real type
// decides what is allocated; the claims about size, features and stored type are then varied one
// by one, and live pointers are written only where those claims still lead a callee to read them
// correctly.
SAFEARRAY* HostileGenerator::BuildArray(VARTYPE declared, int depth) {
    // The same array again: shared by several elements, or holding itself.
    if (!made_.empty() && random_.Chance(1, 12)) {
        Note("(an array made before)");
        // The array found may have been made for another type than the declared one, which is one
        // more mismatch for the callee.
        return made_[random_.Below(static_cast<std::uint32_t>(made_.size()))];
    }
    // Out of 100 arrays 80 have one dimension, 10 have two to four, 4 have none, 3 have 5 to 65
    // and 3 have 64 or 65.
    const std::uint32_t d = random_.Below(100);
    const USHORT dims = d < 80 ? 1 : d < 90 ? static_cast<USHORT>(2 + random_.Below(3)) : d < 94 ? 0
                        : d < 97 ? static_cast<USHORT>(5 + random_.Below(61))
                                 : static_cast<USHORT>(random_.Chance(1, 2) ? 64 : 65);
    SAFEARRAY* array = arena_->Descriptor(dims);
    // Listed before it has elements, so that FillElements can put the array into itself.
    made_.push_back(array);
    array->cDims = dims;
    array->cLocks = 1;  // nothing a callee does can destroy it

    // The storage really behind the array, and what the array says of it.
    const bool truthful = random_.Chance(3, 4);
    // Three in four keep the declared type if it can be stored; the others get a random storable
    // one, which may happen to be the same.
    const VARTYPE real = truthful && IsStorable(declared) ? declared : random_.Pick(kStorable);
    const std::size_t real_size = StorageSize(real);
    array->cbElements = random_.Chance(5, 6) ? static_cast<ULONG>(real_size) : random_.Pick(kLyingSizes);
    USHORT features = FeaturesOf(real);
    if (random_.Chance(1, 5)) {
        features = 0;
        for (USHORT bit : kFeatureBits) features |= random_.Chance(1, 4) ? bit : 0;
    }
    // FADF_STATIC is added even to random features, because the memory belongs to the arena and no
    // callee may free it.
    array->fFeatures = static_cast<USHORT>(features | FADF_STATIC);
    // The 16 bytes that Arena::Descriptor reserved in front of the array.
    auto* hidden = reinterpret_cast<unsigned char*>(array) - 16;
    if (features & FADF_HAVEIID) {
        const IID& iid = real == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        std::memcpy(hidden, &iid, sizeof iid);
    }
    const DWORD stored = random_.Chance(5, 6) ? real : AnyType();
    std::memcpy(hidden + 12, &stored, sizeof stored);  // SafeArrayGetVartype's DWORD before the descriptor
    // An array of records keeps its record information's address there
    // instead: never a made-up one, at most none.
    if (array->fFeatures & FADF_RECORD) std::memset(hidden + 16 - sizeof(void*), 0, sizeof(void*));

    // Counts: mostly small, some at the ends of the 32-bit range.
    std::uint64_t count = dims ? 1 : 0;
    bool overflow = false;
    for (USHORT i = 0; i < dims; ++i) {
        SAFEARRAYBOUND& bound = array->rgsabound[i];
        const std::uint32_t c = random_.Below(100);
        // With more than 4 dimensions the small counts are 0 or 1, since even 2 in each of 65
        // dimensions would multiply to 2^65.
        bound.cElements = c < 85 ? random_.Below(dims > 4 ? 2 : 6) : c < 93 ? 0 : random_.Pick(kHugeCounts);
        bound.lLbound = random_.Chance(3, 4) ? 0 : random_.Pick(kBounds);
        // Checked by division before multiplying. After 0xFFFFFFFF a second bound of 0x10000
        // leaves a limit of 2^24, so the array counts as huge. The product may wrap after that,
        // but with the flag set it no longer decides the allocation.
        if (bound.cElements && count > (std::uint64_t(1) << 40) / bound.cElements) overflow = true;
        count *= bound.cElements;
    }
    Note("array(" + Hex(declared) + " dims " + std::to_string(dims) + " real " + Hex(real) + " cb " +
         Hex(array->cbElements) + " features " + Hex(array->fFeatures) + " stored " + Hex(stored) +
         " count " + (overflow ? std::string("huge") : std::to_string(count)) + ")");

    // Elements are really there as the array's features and element size
    // describe them. Where those lie too, the data is zeros, which read as
    // nothing under every type (a null text or object, VT_EMPTY): what a
    // check of the structure cannot see must not be what takes a callee down.
    const bool described = (array->fFeatures & kElementFeatures) == (FeaturesOf(real) & kElementFeatures) &&
                           array->cbElements == real_size;
    // Room for the larger of the real and the claimed element, the claim cut at 64. Five VT_I4
    // that claim 16 bytes each get 80 bytes, not 20, so a callee stepping by the claim stays
    // inside.
    const std::size_t stride = std::max<std::size_t>(real_size, std::min<ULONG>(array->cbElements, 64));
    // The bytes the count claims: beyond what memory can address, no check
    // reads them, so a little data under a huge count is fair; a count
    // within that range is given all its data, or none.
    double claimed = static_cast<double>(array->cbElements ? array->cbElements : 1);
    for (USHORT i = 0; i < dims; ++i) claimed *= static_cast<double>(array->rgsabound[i].cElements);
    if (!dims) claimed = 0;
    const bool beyond_memory = claimed > static_cast<double>(PTRDIFF_MAX);
    if (!overflow && count * stride <= kDataLimit) {
        // An empty array comes with and without a data pointer, as both occur and a callee may
        // look at either.
        if (count == 0 && random_.Chance(1, 2)) {
            array->pvData = nullptr;
        } else {
            array->pvData = arena_->Bytes(static_cast<std::size_t>(count) * stride);
            if (described) FillElements(array, real, static_cast<std::size_t>(count), real_size, depth);
        }
    } else if (!beyond_memory || random_.Chance(1, 2)) {
        array->pvData = nullptr;  // a count of more than there is memory for, and no data at all
    } else {
        // Matches the 64 elements that FillElements writes at most.
        array->pvData = arena_->Bytes(64 * stride);
        if (described) FillElements(array, real, 64, real_size, depth);
    }
    return array;
}

// The stride is the real element size; it is called only where the array claims that same size.
// Elements after the 64th stay zero, which limits the work and the nesting under wide arrays.
void HostileGenerator::FillElements(SAFEARRAY* array, VARTYPE real, std::size_t count, std::size_t stride,
                                    int depth) {
    auto* bytes = static_cast<unsigned char*>(array->pvData);
    const std::size_t filled = std::min<std::size_t>(count, 64);
    for (std::size_t i = 0; i < filled; ++i) {
        void* at = bytes + i * stride;
        switch (real) {
            case VT_BSTR: *static_cast<BSTR*>(at) = Text(); break;
            case VT_UNKNOWN:
            case VT_DISPATCH: *static_cast<IUnknown**>(at) = Object(false); break;
            case VT_VARIANT: {
                auto* element = static_cast<VARIANT*>(at);
                VariantInit(element);
                if (random_.Chance(1, 10) && !made_.empty()) {
                    // An element that holds an array made before: itself or another.
                    V_VT(element) = static_cast<VARTYPE>(VT_ARRAY | (random_.Chance(1, 2) ? VARTYPE(VT_VARIANT) : AnyType()));
                    V_ARRAY(element) = made_[random_.Below(static_cast<std::uint32_t>(made_.size()))];
                    Note("(element holds an array made before)");
                } else {
                    // The depth goes up with each level, which is what lets Build stop choosing
                    // arrays.
                    Build(*element, depth + 1);
                }
                break;
            }
            default: {
                const std::uint64_t bits[2] = {random_.Next(), random_.Next()};
                // Bounded by the stride so that a small element does not spill over: a VT_UI1
                // takes 1 byte of the 16, a VT_DECIMAL all of them.
                std::memcpy(at, bits, std::min(stride, sizeof bits));
            }
        }
    }
}

// Values whose walk is long: nesting far past the limit, chains of
// references, and sub-arrays shared so widely that the elements reachable
// run into the billions.
void HostileGenerator::BuildDeep(VARIANT& value) {
    const std::uint32_t r = random_.Below(5);
    constexpr int kLevels[] = {17, 100, 1000, 100000};
    const int levels = random_.Pick(kLevels);
    if (r == 0) {
        Note("nested " + std::to_string(levels));
        V_VT(&value) = VT_I4;
        V_I4(&value) = 7;
        // Works from the inside out: each turn copies the value so far into a new array of one
        // element and makes that array the value. After 17 turns the number 7 lies under 17
        // arrays.
        for (int i = 0; i < levels; ++i) {
            SAFEARRAY* array = arena_->Descriptor(1);
            array->cDims = 1;
            array->cLocks = 1;
            array->cbElements = sizeof(VARIANT);
            array->fFeatures = FADF_VARIANT | FADF_HAVEVARTYPE | FADF_STATIC;
            const DWORD stored = VT_VARIANT;
            // The same place as the stored type in BuildArray: the 4 bytes directly before the
            // descriptor.
            std::memcpy(reinterpret_cast<unsigned char*>(array) - 4, &stored, sizeof stored);
            array->rgsabound[0].cElements = 1;
            array->pvData = arena_->Variants(1);
            *static_cast<VARIANT*>(array->pvData) = value;
            // One level in three says VT_I4 while its features and stored type say variants, so a
            // walker that believes the declared type would stop early.
            V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | (random_.Chance(1, 3) ? VT_I4 : VT_VARIANT));
            V_ARRAY(&value) = array;
        }
    } else if (r == 1) {
        Note("reference chain " + std::to_string(levels));
        // One block for the whole chain. For 17 levels there are 16 links inside it, and the
        // value's own reference makes 17 steps to the number at the end.
        VARIANT* chain = arena_->Variants(static_cast<std::size_t>(levels));
        for (int i = 0; i + 1 < levels; ++i) {
            V_VT(&chain[i]) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&chain[i]) = &chain[i + 1];
        }
        V_VT(&chain[levels - 1]) = VT_I4;
        V_VT(&value) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&value) = chain;
    } else if (r == 2) {
        // Each level points all its elements at the one array below. Ten wide and ten deep stores
        // 100 variants but reaches 10^10 numbers, so memory stays small while an unbounded walk
        // does not finish.
        const ULONG width = 2 + random_.Below(63);
        const int depth = 3 + static_cast<int>(random_.Below(14));
        // Through references, which may share an array, or held by value,
        // which may not.
        const bool by_reference = random_.Chance(1, 2);
        Note("shared " + std::to_string(width) + " wide, " + std::to_string(depth) + " deep" +
             (by_reference ? " by reference" : ""));
        VARIANT inner;
        VariantInit(&inner);
        V_VT(&inner) = VT_I4;
        for (int level = 0; level < depth; ++level) {
            SAFEARRAY* array = arena_->Descriptor(1);
            array->cDims = 1;
            array->cLocks = 1;
            array->cbElements = sizeof(VARIANT);
            array->fFeatures = FADF_VARIANT | FADF_STATIC;
            array->rgsabound[0].cElements = width;
            VARIANT* elements = arena_->Variants(width);
            for (ULONG i = 0; i < width; ++i) elements[i] = inner;
            array->pvData = elements;
            if (by_reference) {
                // Each level needs a slot of its own that stays in place, since the elements keep
                // its address.
                auto* slot = static_cast<SAFEARRAY**>(arena_->Bytes(sizeof(SAFEARRAY*)));
                *slot = array;
                V_VT(&inner) = VT_BYREF | VT_ARRAY | VT_VARIANT;
                V_ARRAYREF(&inner) = slot;
            } else {
                V_VT(&inner) = VT_ARRAY | VT_VARIANT;
                V_ARRAY(&inner) = array;
            }
        }
        value = inner;
    } else if (r == 3) {
        Note("an array of variants that holds itself, declared " + std::string(r ? "VT_I4" : ""));
        SAFEARRAY* array = arena_->Descriptor(1);
        array->cDims = 1;
        array->cLocks = 1;
        array->cbElements = sizeof(VARIANT);
        array->fFeatures = FADF_VARIANT | FADF_STATIC;
        array->rgsabound[0].cElements = 1 + random_.Below(3);
        VARIANT* elements = arena_->Variants(array->rgsabound[0].cElements);
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
            V_VT(&elements[i]) = VT_ARRAY | VT_VARIANT;
            // The elements borrow the descriptor's address before its data pointer is set; the
            // cycle is complete only with the assignment after the loop.
            V_ARRAY(&elements[i]) = array;
        }
        array->pvData = elements;
        constexpr VARTYPE kDeclared[] = {VT_VARIANT, VT_I4, VT_BSTR, VT_UI1, VT_R8};
        V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | random_.Pick(kDeclared));
        V_ARRAY(&value) = array;
    } else {
        Note("a reference to itself");
        VARIANT* held = arena_->Variants(1);
        V_VT(held) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(held) = held;
        V_VT(&value) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&value) = held;
    }
}

// Overwrites the value without clearing it, so it must not own anything when it comes in. The
// depth is 0 for a value on its own and rises with each array element or referenced variant.
void HostileGenerator::Build(VARIANT& value, int depth) {
    std::memset(&value, 0, sizeof value);  // no pointer of the union is left to chance
    // Only at the top, so that a long structure cannot appear inside another one.
    if (depth == 0 && random_.Chance(1, 150)) {
        BuildDeep(value);
        return;
    }
    const VARTYPE base = AnyType();
    // Out of 100 values 30 are scalars, 20 references, 40 arrays and 10 references to arrays. At
    // the depth limit the draw stays below 50, which leaves the first two; a chain of variant
    // references can still go on, with odds that shrink at each step.
    const std::uint32_t r = depth >= kBuildDepth ? random_.Below(50) : random_.Below(100);
    if (r < 30) {
        BuildScalar(value, base);
    } else if (r < 50) {
        BuildReference(value, static_cast<VARTYPE>(VT_BYREF | base), depth);
    } else if (r < 90) {
        V_VT(&value) = static_cast<VARTYPE>(VT_ARRAY | base);
        V_ARRAY(&value) = random_.Chance(1, 20) ? nullptr : BuildArray(base, depth);
    } else {
        BuildReference(value, static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | base), depth);
    }
    // Added after the payload is built, so the contents still suit the type without the flag and
    // only the type word is odd.
    if (random_.Chance(1, 40)) V_VT(&value) |= static_cast<VARTYPE>(random_.Chance(1, 2) ? VT_VECTOR : VT_RESERVED);
}

// All that the value refers to is lent until the next Begin or Clear. Clearing it with
// VariantClear would free a text that the arena frees again.
VARIANT HostileGenerator::Value() {
    VARIANT value;
    Build(value, 0);
    return value;
}

// With `names`, out of 100 results 25 are text arrays, 15 variant arrays, 20 enumerable objects
// and 40 general values. Without it, 100 skips those branches and no random number is spent on the
// choice.
VARIANT HostileGenerator::Result(bool names) {
    VARIANT value;
    std::memset(&value, 0, sizeof value);
    const std::uint32_t r = names ? random_.Below(100) : 100;
    if (r < 25) {
        V_VT(&value) = VT_ARRAY | VT_BSTR;
        V_ARRAY(&value) = BuildArray(VT_BSTR, 1);
    } else if (r < 40) {
        V_VT(&value) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&value) = BuildArray(VT_VARIANT, 1);
    } else if (r < 60) {
        V_VT(&value) = random_.Chance(1, 2) ? VT_DISPATCH : VT_UNKNOWN;
        V_UNKNOWN(&value) = Object(true);
    } else {
        Build(value, 0);
    }
    // A result is its receiver's: the top-level text and object are its own.
    if (V_VT(&value) == VT_BSTR && V_BSTR(&value)) {
        // Copied by byte length, which keeps embedded nulls and an odd last byte. The arena still
        // frees its own text, so the receiver may free this one.
        V_BSTR(&value) = SysAllocStringByteLen(reinterpret_cast<const char*>(V_BSTR(&value)),
                                               SysStringByteLen(V_BSTR(&value)));
    } else if ((V_VT(&value) == VT_DISPATCH || V_VT(&value) == VT_UNKNOWN) && V_UNKNOWN(&value)) {
        // Balances the Release of the receiver. Arrays and references are not made the receiver's
        // own; they stay lent by the arena.
        V_UNKNOWN(&value)->AddRef();
    }
    return value;
}

// Separates the count that is claimed from the number of arguments really there; `real` is 0 where
// the argument pointer is to stay null.
DISPPARAMS HostileGenerator::Params() {
    DISPPARAMS params{};
    const std::uint32_t r = random_.Below(100);
    UINT real = 0;
    if (r < 75) params.cArgs = real = random_.Below(4);
    else if (r < 85) params.cArgs = real = 4 + random_.Below(5);
    else if (r < 92) params.cArgs = 1 + random_.Below(3);  // and no arguments behind the count
    else if (r < 96) params.cArgs = real = random_.Chance(1, 4) ? 100000 : 2;
    else {
        params.cArgs = random_.Chance(1, 2) ? 0x7FFFFFFFu : 0xFFFFFFFFu;  // far more than there are
        real = 2;
    }
    if (real) {
        params.rgvarg = arena_->Variants(real);
        // Only the first 8 are random values; the rest are plain numbers equal to their index, so
        // 100000 arguments stay cheap to make.
        const UINT built = std::min<UINT>(real, 8);
        for (UINT i = 0; i < built; ++i) Build(params.rgvarg[i], 0);
        for (UINT i = built; i < real; ++i) {
            V_VT(&params.rgvarg[i]) = VT_I4;
            V_I4(&params.rgvarg[i]) = static_cast<LONG>(i);
        }
    }
    const std::uint32_t n = random_.Below(100);
    if (n >= 70) {
        // Of the 30 in 100 calls with named arguments most claim one. Others claim more names than
        // arguments: with 3 arguments, 4 or 5 names. The sum is unsigned, so a count of 0xFFFFFFFF
        // wraps to 0 or 1.
        params.cNamedArgs = n < 88 ? 1 : n < 96 ? params.cArgs + 1 + random_.Below(2) : 1 + random_.Below(3);
        if (!random_.Chance(1, 4)) {
            // At most 8 ids are stored whatever the claimed number is. One time in four there is a
            // count and no ids at all.
            const UINT room = std::min<UINT>(params.cNamedArgs, 8);
            auto* names = static_cast<DISPID*>(arena_->Bytes(room * sizeof(DISPID)));
            for (UINT i = 0; i < room; ++i) {
                constexpr DISPID kNames[] = {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT, 0, 1, -1, DISPID_NEWENUM,
                                             0x7FFFFFFF};
                names[i] = random_.Pick(kNames);
            }
            params.rgdispidNamedArgs = names;
        }
    }
    Note("params(cArgs " + std::to_string(params.cArgs) + (params.rgvarg ? "" : ", null rgvarg") +
         ", cNamedArgs " + std::to_string(params.cNamedArgs) +
         (params.rgdispidNamedArgs ? "" : ", null rgdispidNamedArgs") + ")");
    return params;
}

// In 85 of 100 draws an id from 1 to `count`, so the count must be at least 1; with 5 it gives 1
// to 5. The rest are ids at the edges or with a special meaning.
DISPID HostileGenerator::Member(int count) {
    const std::uint32_t r = random_.Below(100);
    if (r < 85) return static_cast<DISPID>(1 + random_.Below(static_cast<std::uint32_t>(count)));
    constexpr DISPID kOthers[] = {0, -1, DISPID_NEWENUM, DISPID_PROPERTYPUT, 0x7FFFFFFF, LONG_MIN, 1000};
    return random_.Pick(kOthers);
}

WORD HostileGenerator::InvokeFlags() {
    // A plain method call stands here twice to be drawn twice as often as each other entry.
    constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_METHOD, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF, 0, 0xFFFF};
    return random_.Pick(kFlags);
}

// Seven in ten are S_OK, so that most calls get past the first check. The others include successes
// that are not S_OK, such as 2 and 0x7FFFFFFF, where SUCCEEDED and a comparison with S_OK
// disagree.
HRESULT HostileGenerator::Status() {
    if (random_.Chance(7, 10)) return S_OK;
    constexpr HRESULT kStatuses[] = {S_FALSE,
                                     static_cast<HRESULT>(0x00000002),
                                     static_cast<HRESULT>(0x7FFFFFFF),
                                     E_FAIL,
                                     E_POINTER,
                                     E_OUTOFMEMORY,
                                     DISP_E_TYPEMISMATCH,
                                     DISP_E_EXCEPTION,
                                     static_cast<HRESULT>(0x80000000),
                                     static_cast<HRESULT>(0xFFFFFFFF),
                                     static_cast<HRESULT>(0x8004A0F1)};
    return random_.Pick(kStatuses);
}

long HostileGenerator::Number() {
    // Besides the ends of a 32-bit long, 32768 and -32769 are the first numbers that do not fit a
    // 16-bit one.
    constexpr long kNumbers[] = {0, 1, 2, -1, 5, LONG_MIN, LONG_MAX, 32768, -32769};
    return random_.Chance(3, 4) ? random_.Pick(kNumbers) : static_cast<long>(random_.Next());
}

// Out of 100 calls 30 leave the thread without error information, 50 set the platform's own error
// object and 20 set a HostileObject whose GetDescription may fail or give null.
void HostileGenerator::SetErrorInformation(REFIID iid) {
    const std::uint32_t r = random_.Below(100);
    if (r < 30) {
        SetErrorInfo(0, nullptr);
        return;
    }
    if (r < 80) {
        ICreateErrorInfo* create = nullptr;
        if (FAILED(CreateErrorInfo(&create))) return;
        // One in four names another interface, for callers that check where the error came from.
        create->SetGUID(random_.Chance(3, 4) ? iid : IID_IUnknown);
        // Of ten kinds 0 to 3 are ordinary, 4 and 5 huge, 6 and 7 hold control characters, 8 is an
        // empty text and 9 has no description.
        const std::uint32_t kind = random_.Below(10);
        std::wstring text;
        if (kind < 4) text = L"a component's own description";
        else if (kind < 6) text.assign(random_.Chance(1, 10) ? 2000000 : 70000, L'd');  // huge
        else if (kind < 8) text.assign(L"embedded\0nul\r\n\t", 16);
        if (kind != 9) create->SetDescription(text.data());  // 9: no description at all
        Note("error info (" + std::to_string(text.size()) + " characters)");
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            // SetErrorInfo keeps a reference of its own, so both local ones are released and the
            // object lives as long as the thread holds it.
            info->Release();
        }
        create->Release();
        return;
    }
    auto object = std::make_unique<HostileObject>(*this, HostileObject::Role::Error);
    constexpr HRESULT kAnswers[] = {E_FAIL, S_OK, S_FALSE, E_OUTOFMEMORY};
    object->description_status = random_.Pick(kAnswers);
    object->description_null = random_.Chance(1, 2);
    Note("error object");
    // The thread now counts a reference to an object that the arena owns, which is why Clear
    // empties the error information before it frees the objects.
    SetErrorInfo(0, static_cast<IErrorInfo*>(object.get()));
    arena_->objects.push_back(std::move(object));
}

}  // namespace quenbrook::testing
