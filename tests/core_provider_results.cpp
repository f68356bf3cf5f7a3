// What a provider under development may return: values of broken shape,
// enumerators that lie or never end, odd statuses and odd error
// information. Each ends in the operation's one report, and the tool stays
// usable.

#include <cctype>
#include <climits>

#include "core/names_walk.h"
#include "tests/core_fixture.h"
#include "tests/support/hostile_values.h"

namespace quenbrook::testing {
namespace {

using V = std::vector<std::wstring>;

// A value the double hands out as it is, and its expected refusal. A
// refused value is given up by the tool unfreed, so the row frees it; an
// accepted one is handed out as a copy, which the tool frees.
struct BrokenValue {
    std::string label;
    std::function<void(HostileValue&)> make;
    std::wstring description;  // the check's; empty for a value that is read
};

VARIANT OnlyArray(SAFEARRAY* array, VARTYPE declared) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = declared;
    V_ARRAY(&value) = array;
    return value;
}

// Shapes of the check's own table of known cases, and the shapes a names
// value and a read value meet most: a declared type over other elements,
// element sizes that lie, dimensions out of range, data missing.
std::vector<BrokenValue> BrokenValues() {
    std::vector<BrokenValue> rows;
    for (const HostileRow& row : HostileRows()) rows.push_back({row.label, row.make, row.description});
    const std::wstring not_of_its_type = L"The elements of the VT_ARRAY | VT_BSTR value are not of its type.";
    rows.push_back({"texts over doubles",
                    [](HostileValue& h) { h.value() = OnlyArray(SafeArrayCreateVector(VT_R8, 0, 3), VT_ARRAY | VT_BSTR); },
                    not_of_its_type});
    rows.push_back({"texts over 32-bit numbers",
                    [](HostileValue& h) { h.value() = OnlyArray(SafeArrayCreateVector(VT_I4, 0, 3), VT_ARRAY | VT_BSTR); },
                    not_of_its_type});
    rows.push_back({"numbers over texts",
                    [](HostileValue& h) { h.value() = OnlyArray(SafeArrayCreateVector(VT_BSTR, 0, 2), VT_ARRAY | VT_I4); },
                    L"The elements of the VT_ARRAY | VT_I4 value are not of its type."});
    rows.push_back({"texts whose element size lies",
                    [](HostileValue& h) {
                        h.value() = OnlyArray(SafeArrayCreateVector(VT_BSTR, 0, 2), VT_ARRAY | VT_BSTR);
                        V_ARRAY(&h.value())->cbElements = 2;
                    },
                    not_of_its_type});
    rows.push_back({"no dimensions",
                    [](HostileValue& h) {
                        h.value() = OnlyArray(SafeArrayCreateVector(VT_BSTR, 0, 0), VT_ARRAY | VT_BSTR);
                        V_ARRAY(&h.value())->cDims = 0;
                    },
                    L"The VT_ARRAY | VT_BSTR value's array has no dimensions."});
    rows.push_back({"65 dimensions",
                    [](HostileValue& h) {
                        SAFEARRAYBOUND bounds[65];
                        for (auto& bound : bounds) bound = {1, 0};
                        h.value() = OnlyArray(SafeArrayCreate(VT_BSTR, 65, bounds), VT_ARRAY | VT_BSTR);
                    },
                    L"The VT_ARRAY | VT_BSTR value's array has 65 dimensions; an array has at most 64."});
    rows.push_back({"elements and no data",
                    [](HostileValue& h) {
                        SAFEARRAY* array = nullptr;
                        SafeArrayAllocDescriptorEx(VT_BSTR, 1, &array);
                        array->cbElements = sizeof(BSTR);
                        array->fFeatures |= FADF_BSTR;
                        array->rgsabound[0].cElements = 1000;
                        h.value() = OnlyArray(array, VT_ARRAY | VT_BSTR);
                    },
                    L"The data of the VT_ARRAY | VT_BSTR value cannot be reached."});
    rows.push_back({"an empty dimension from the lowest 32-bit bound",
                    [](HostileValue& h) {
                        h.value() = OnlyArray(SafeArrayCreateVector(VT_BSTR, LONG_MIN, 0), VT_ARRAY | VT_BSTR);
                    },
                    L""});
    return rows;
}

// Restores what a row changed in the arrays it made, so that freeing the
// row follows the arrays as they were made.
void Repair(HostileValue& hostile) {
    VARIANT& value = hostile.value();
    if (!(V_VT(&value) & VT_ARRAY) || (V_VT(&value) & VT_BYREF) || !V_ARRAY(&value)) return;
    SAFEARRAY* array = V_ARRAY(&value);
    if (array->cDims == 0) array->cDims = 1;
    if (array->cDims == 1 && !array->pvData) array->rgsabound[0].cElements = 0;
    VARTYPE stored = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(array, &stored)) && stored == VT_BSTR) array->cbElements = sizeof(BSTR);
}

struct ResultCase {
    std::string label;
    const wchar_t* method;
    std::size_t row;
};

std::vector<ResultCase> ResultCases() {
    std::vector<ResultCase> cases;
    const auto rows = BrokenValues();
    for (const wchar_t* method : {L"GetVariableNames", L"GetValue", L"TextToValue"}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::string label = Narrow(method) + "_" + rows[i].label;
            for (char& c : label) {
                if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
            }
            cases.push_back({label, method, i});
        }
    }
    return cases;
}

class BrokenResult : public CoreTest, public ::testing::WithParamInterface<ResultCase> {
protected:
    BrokenResult() {
        StartUp();
        tester.OpenController(view);
        view.combos[ComboBox::cmbVarName].field = L"Alpha";
        tester.OpenVariable(view);
        view.reports.clear();
    }
    // The operation that reads `method`'s result.
    void Operate(const std::wstring& method) {
        if (method == L"GetVariableNames") tester.OpenController(view);
        else if (method == L"GetValue") tester.ReadValue(view);
        else tester.WriteValue(view);
    }
};

TEST_P(BrokenResult, EndsInTheOperationsReportAndTheToolStaysUsable) {
    const ResultCase& c = GetParam();
    const BrokenValue row = BrokenValues()[c.row];
    HostileValue hostile;
    row.make(hostile);
    const bool refused = !row.description.empty();
    world.value_source = [&](const std::wstring& method, VARIANT* result) -> HRESULT {
        if (method != c.method) {
            VariantInit(result);
            V_VT(result) = VT_I4;
            return S_OK;
        }
        if (refused) {
            *result = hostile.get();
            return S_OK;
        }
        VariantInit(result);
        return VariantCopy(result, &hostile.value());
    };
    view.combos[ComboBox::cmbVarType].position = 3;  // "VT_I4", a row that sends its text

    Operate(c.method);

    if (refused) {
        ASSERT_EQ(view.reports.size(), 1u) << Narrow(Joined(view.reports));
        EXPECT_EQ(view.reports[0], std::wstring(c.method) + L" returned a value that cannot be read: " + row.description);
    } else {
        EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
    }
    EXPECT_TRUE(state().objController);
    EXPECT_TRUE(state().objVariable || c.method == std::wstring(L"GetVariableNames"));
    EXPECT_EQ(view.appends_open, 0);
    Repair(hostile);

    // The next operation of each kind works again.
    world.value_source = nullptr;
    view.reports.clear();
    tester.OpenController(view);
    view.combos[ComboBox::cmbVarName].field = L"Alpha";
    tester.OpenVariable(view);
    tester.WriteValue(view);
    tester.ReadValue(view);
    EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
    EXPECT_EQ(names(), (V{L"Alpha", L"Beta", L"Gamma"}));
}

INSTANTIATE_TEST_SUITE_P(EachShape, BrokenResult, ::testing::ValuesIn(ResultCases()), RowLabel());

// Enumerators that lie about what they fetched, answer oddly or never end.
struct EnumeratorCase {
    const char* label;
    FakeWorld::Enumeration after;
    std::size_t listed;  // names listed before the report
    std::wstring report;
};

class BrokenEnumerator : public CoreTest, public ::testing::WithParamInterface<EnumeratorCase> {
protected:
    BrokenEnumerator() { StartUp(); }
};

TEST_P(BrokenEnumerator, StopsWithAReportAndKeepsWhatItListed) {
    const EnumeratorCase& row = GetParam();
    VariantClear(&world.names);
    world.names = world.MakeEnumerable({L"One", L"Two"}, row.after);

    tester.OpenController(view);

    ASSERT_EQ(view.reports.size(), 1u) << Narrow(Joined(view.reports));
    EXPECT_EQ(view.reports[0], row.report);
    EXPECT_EQ(names().size(), row.listed);
    if (row.listed) {
        EXPECT_EQ(names().front(), L"One");
    }
    EXPECT_TRUE(state().objController);
    EXPECT_EQ(view.appends_open, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, BrokenEnumerator,
    ::testing::Values(
        EnumeratorCase{"ClaimsMoreThanAsked", FakeWorld::Enumeration::ClaimsMore, 0,
                       L"The variable names cannot be listed: the enumerator reported 261 names fetched when "
                       L"asked for 256."},
        EnumeratorCase{"NeverEnds", FakeWorld::Enumeration::NeverEnds, kMaxEnumeratedNames,
                       L"The variable names cannot be listed: the enumerator was still going after 1000000 "
                       L"names; the list stops there."},
        // Slots never written stay empty, and an empty element is an
        // empty name, listed without the platform's conversion (through
        // it, the walk to the bound took most of a second).
        EnumeratorCase{"ReportsSlotsItNeverWrote", FakeWorld::Enumeration::FillsNothing, kMaxEnumeratedNames,
                       L"The variable names cannot be listed: the enumerator was still going after 1000000 "
                       L"names; the list stops there."},
        EnumeratorCase{"AnswersASuccessThatIsNeitherOkNorFalse", FakeWorld::Enumeration::OddStatus, 0,
                       L"The variable names cannot be listed: the enumerator's Next answered 0x00000002, "
                       L"which is neither S_OK nor S_FALSE."},
        EnumeratorCase{"FailsWithoutErrorInformation", FakeWorld::Enumeration::FailsWithoutErrorInfo, 0,
                       L"IEnumVARIANT::Next failed with status 0x8004A0F1."}),
    RowLabel());

// GetIndex, which Delete and variable Delete remove by, answering oddly: a
// success other than S_OK removes nothing, a failure is reported as any.
struct IndexCase {
    const char* label;
    HRESULT status;
    std::wstring report;
};

class OddIndex : public CoreTest, public ::testing::WithParamInterface<IndexCase> {
protected:
    OddIndex() {
        StartUp();
        tester.OpenController(view);
        tester.OpenVariable(view);
        view.reports.clear();
        world.calls.clear();
    }
};

TEST_P(OddIndex, RemovesNothingAndKeepsTheMember) {
    const IndexCase& row = GetParam();
    for (const bool variable : {true, false}) {
        SCOPED_TRACE(variable ? "variable Delete" : "Delete");
        world.calls.clear();
        world.index_source = [&](long* index) {
            *index = 1;
            return row.status;
        };
        if (variable) tester.RemoveVariable(view);
        else tester.RemoveController(view);
        ASSERT_EQ(view.reports.size(), 1u) << Narrow(Joined(view.reports));
        EXPECT_EQ(view.reports[0], row.report);
        EXPECT_TRUE(variable ? bool(state().objVariable) : bool(state().objController));
        for (const std::wstring& call : world.calls) EXPECT_EQ(call.find(L"RemoveItem"), std::wstring::npos);

        // Once GetIndex answers as it should, Delete goes through.
        world.index_source = nullptr;
        view.reports.clear();
        world.calls.clear();
        if (variable) tester.RemoveVariable(view);
        else tester.RemoveController(view);
        EXPECT_TRUE(view.reports.empty()) << Narrow(Joined(view.reports));
        EXPECT_FALSE(variable ? bool(state().objVariable) : bool(state().objController));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachAnswer, OddIndex,
    ::testing::Values(
        IndexCase{"SFalse", S_FALSE,
                  L"GetIndex answered 0x00000001, a success other than S_OK, and so gave no index to remove by."},
        IndexCase{"LargestSuccess", static_cast<HRESULT>(0x7FFFFFFF),
                  L"GetIndex answered 0x7FFFFFFF, a success other than S_OK, and so gave no index to remove by."},
        IndexCase{"FailureWithoutErrorInformation", static_cast<HRESULT>(0x80000000),
                  L"GetIndex failed with status 0x80000000."}),
    RowLabel());

// Error information as a failing provider may leave it: the report shows a
// description as far as a report can hold it, and none at all as the
// status and its step.
struct ErrorCase {
    const char* label;
    std::function<void()> leave;
    std::wstring report;
};

// An error object whose description cannot be had.
class SilentErrorInfo final : public IErrorInfo {
public:
    explicit SilentErrorInfo(HRESULT answer) : answer_(answer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *out = static_cast<IErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --references_;
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP GetGUID(GUID* guid) override {
        *guid = __uuidof(CaoVariable);
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override {
        *source = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDescription(BSTR* description) override {
        *description = nullptr;
        return answer_;
    }
    STDMETHODIMP GetHelpFile(BSTR* file) override {
        *file = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetHelpContext(DWORD* context) override {
        *context = 0;
        return S_OK;
    }

private:
    HRESULT answer_;
    long references_ = 1;
};

void LeaveDescription(const wchar_t* text, UINT length) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(__uuidof(CaoVariable));
    if (text) {
        const unique_bstr description(SysAllocStringLen(text, length));
        create->SetDescription(description.get());
    }
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    create->QueryInterface(IID_PPV_ARGS(info.GetAddressOf()));
    SetErrorInfo(0, info.Get());
    create->Release();
}

void LeaveObject(HRESULT answer) {
    auto* info = new SilentErrorInfo(answer);
    SetErrorInfo(0, info);
    info->Release();
}

const std::wstring kHuge(2000000, L'd');

class OddErrorInfo : public CoreTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    OddErrorInfo() {
        StartUp();
        tester.OpenController(view);
        tester.OpenVariable(view);
        view.reports.clear();
    }
};

TEST_P(OddErrorInfo, EndsInOneReport) {
    const ErrorCase& row = GetParam();
    world.value_source = [&](const std::wstring&, VARIANT* result) {
        VariantInit(result);
        row.leave();
        return kFakeStatus;
    };
    tester.ReadValue(view);
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.reports[0], row.report);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, OddErrorInfo,
    ::testing::Values(
        ErrorCase{"NullDescription", [] { LeaveDescription(nullptr, 0); }, L"GetValue failed with status 0x8004A0F1."},
        ErrorCase{"HugeDescription", [] { LeaveDescription(kHuge.data(), static_cast<UINT>(kHuge.size())); },
                  std::wstring(2000, L'd') + L"\u2026 (the description has 2000000 characters)"},
        // The platform's error object keeps a description up to its first NUL.
        ErrorCase{"DescriptionWithNuls", [] { LeaveDescription(L"a\0b", 3); }, L"a"},
        ErrorCase{"DescriptionThatFails", [] { LeaveObject(E_OUTOFMEMORY); },
                  L"GetValue failed with status 0x8004A0F1."},
        ErrorCase{"DescriptionThatIsNull", [] { LeaveObject(S_OK); }, L"GetValue failed with status 0x8004A0F1."}),
    RowLabel());

}  // namespace
}  // namespace quenbrook::testing
