/*
 * Carries out the tester's operations on two outside COM components, through the references kept
 * in the shared TesterState. Startup fills in the root, the context and the converter that the
 * other operations call through; a controller then gives access to variables, and a variable to
 * writing and reading. Opening a controller or variable first runs the matching remove operation.
 * Written text goes from the view through the converter to the variable, and a read value comes
 * back the opposite way. Startup lets its failures reach the caller, while the other operations
 * report them in the view.
 */
#include "core/tester.h"

#include <string>

#include "base/com_owners.h"
#include "base/quoting.h"
#include "core/names_walk.h"
#include "core/portable/typed_text.h"
#include "core/tester_state.h"
#include "core/value_type_table.h"

namespace quenbrook {
namespace {

// The failure trap every button handler but Close arms first: a failure
// ends the handler's work at the failing step, is reported, and the
// handler returns normally. What the body holds is released as it unwinds.
template <typename Body>
void Trap(TesterView& view, Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
        // The body's locals are already destroyed when this runs, so their COM references are not
        // held while the modal box waits for OK.
        view.Report(EscapedFailure(L"The operation").Report());
    }
}

// The most of a type code that a report quotes.
constexpr std::size_t kCodeQuoted = 40;

// Holds only integers, so the returned VARIANT owns nothing and needs no VariantClear. Any type
// but VT_I2 is filled in as a VT_I4 index. VT_I2 narrows to 16 bits, where 40000 would become
// -25536; the one VT_I2 caller passes 0.
VARIANT IndexVariant(VARTYPE type, long index) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = type;
    if (type == VT_I2) V_I2(&value) = static_cast<SHORT>(index);
    else V_I4(&value) = index;
    return value;
}

// Removes a member from its list through the index it reports: the step
// that Delete and variable Delete share.
template <typename List, typename Member>
void RemoveThroughIndex(const ComPtr<List>& list, std::wstring_view list_field,
                        const ComPtr<Member>& member, std::wstring_view member_field) {
    long index = 0;
    // The lambda below stores the raw HRESULT here, so that S_FALSE and other success codes can be
    // told apart from S_OK.
    HRESULT answer = S_OK;
    Call(member, member_field, L"GetIndex", [&](Member* m) { return answer = m->GetIndex(&index); });
    // Only S_OK says the index was written: another success may leave it
    // unset, and removing by it could take another member.
    if (answer != S_OK) {
        throw failure(E_UNEXPECTED,
                      L"GetIndex answered " + StatusText(answer) +
                          L", a success other than S_OK, and so gave no index to remove by.",
                      L"GetIndex");
    }
    Call(list, list_field, L"RemoveItem",
         [&](List* l) { return l->RemoveItem(IndexVariant(VT_I4, index)); });
}

}  // namespace

Tester::Tester() : state_(std::make_unique<TesterState>()) {}
// Defined here because the header only forward-declares TesterState, and unique_ptr needs the
// complete type to delete it. Members go in reverse order of declaration: converter, variable,
// controller, context, root.
Tester::~Tester() = default;

void Tester::Startup() {
    TesterState& s = *state_;
    s.objRoot = Create<CaoRoot>(CLSID_CaoRootClass, L"Creating the controller-access root object");

    ComPtr<CaoContextList> contexts;
    Call(s.objRoot, L"objRoot", L"GetContextList",
         [&](CaoRoot* root) { return root->GetContextList(contexts.ReleaseAndGetAddressOf()); });

    ComPtr<IDispatch> item;
    Call(contexts, L"the context list", L"GetItem", [&](CaoContextList* list) {
        return list->GetItem(IndexVariant(VT_I2, 0), item.ReleaseAndGetAddressOf());
    });
    // Item 0 of the list becomes the context under which controllers are later added and removed.
    Store(s.objContext, item.Get(), L"CaoContext", L"GetItem");
    contexts.Reset();
    item.Reset();

    s.objConverter = Create<ValueTextConverter>(CLSID_ValueTextConverterClass,
                                                L"Creating the value text converter");
}

void Tester::RemoveController(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        if (!s.objController) return;
        ComPtr<CaoControllerList> list;
        Call(s.objContext, L"objContext", L"GetControllerList", [&](CaoContext* context) {
            return context->GetControllerList(list.ReleaseAndGetAddressOf());
        });
        // The reference is dropped only after the removal has gone through. If a step here throws,
        // objController stays set and the removal can be tried again.
        RemoveThroughIndex(list, L"the controller list", s.objController, L"objController");
        list.Reset();
        s.objController.Reset();
        view.Clear(ComboBox::cmbVarName);
    });
}

void Tester::OpenController(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        // This nested call has its own Trap: a failed removal is reported there, and opening still
        // goes on with the next line.
        RemoveController(view);
        const unique_bstr provider = make_bstr(view.GetText(TextBox::txtProvider));
        const unique_bstr option = make_bstr(view.GetText(TextBox::txtOpt));
        const unique_bstr empty = make_bstr(L"");

        ComPtr<IDispatch> controller;
        Call(s.objContext, L"objContext", L"AddController", [&](CaoContext* context) {
            return context->AddController(empty.get(), provider.get(), empty.get(), option.get(),
                                          controller.ReleaseAndGetAddressOf());
        });
        // Stored before the names are fetched, so if GetVariableNames fails the new controller is
        // still held and can be removed.
        Store(s.objController, controller.Get(), L"CaoController", L"AddController");
        controller.Reset();

        unique_variant names = CallForValue(s.objController, L"objController", L"GetVariableNames",
                                            [&](CaoController* c, VARIANT* result) {
                                                return c->GetVariableNames(0, result);
                                            });

        // RemoveController returns early without clearing when no controller was held, so the list
        // is cleared here as well.
        view.Clear(ComboBox::cmbVarName);
        view.BeginAppend(ComboBox::cmbVarName, CountNames(names.get()));
        // Pairs EndAppend with BeginAppend even when WalkNames or Append throws. It is set up
        // after BeginAppend, so a BeginAppend that throws is not followed by EndAppend.
        struct EndAppend {
            TesterView& view;
            ~EndAppend() { view.EndAppend(ComboBox::cmbVarName); }
        } end_append{view};
        WalkNames(*names.addressof(),
                  [&](std::wstring_view name) { view.Append(ComboBox::cmbVarName, name); });
    });
}

void Tester::RemoveVariable(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        if (!s.objVariable) return;
        ComPtr<CaoVariableList> list;
        Call(s.objController, L"objController", L"GetVariableList", [&](CaoController* c) {
            return c->GetVariableList(list.ReleaseAndGetAddressOf());
        });
        RemoveThroughIndex(list, L"the variable list", s.objVariable, L"objVariable");
        list.Reset();
        // Unlike RemoveController, this leaves cmbVarName alone, so OpenVariable can still read
        // the chosen name after calling it.
        s.objVariable.Reset();
    });
}

void Tester::OpenVariable(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        RemoveVariable(view);
        const unique_bstr name = make_bstr(view.GetText(ComboBox::cmbVarName));
        const unique_bstr option = make_bstr(view.GetText(TextBox::txtVarOpt));
        ComPtr<IDispatch> variable;
        Call(s.objController, L"objController", L"AddVariable", [&](CaoController* c) {
            return c->AddVariable(name.get(), option.get(), variable.ReleaseAndGetAddressOf());
        });
        Store(s.objVariable, variable.Get(), L"CaoVariable", L"AddVariable");
    });
}

void Tester::WriteValue(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        const std::int16_t position = view.GetPosition(ComboBox::cmbVarType);
        const std::optional<std::int32_t> known = ValueTypeTable::PositionToCode(position);
        // The report does not end the write: it goes on with code 0. With no selection (-1) the
        // text "abc" is sent as "0,abc"; on the "(Unknown)" row an empty text is sent.
        if (!known) view.Report(L"Unknown Type");
        const std::int32_t code = known.value_or(0);

        std::wstring typed;
        // For example, position 6 is VT_BSTR, code 8, so "abc" becomes "8,abc". From position 18
        // on, typed stays empty.
        if (ValueTypeTable::SendsText(position)) typed = JoinTypedText<wchar_t>(code, view.GetText(TextBox::txtPutVal));
        const unique_bstr text = make_bstr(typed);

        const unique_variant value = CallForValue(
            s.objConverter, L"objConverter", L"TextToValue",
            [&](ValueTextConverter* c, VARIANT* result) { return c->TextToValue(text.get(), result); });
        Call(s.objVariable, L"objVariable", L"SetValue",
             [&](CaoVariable* v) { return v->SetValue(value.get()); });
    });
}

void Tester::ReadValue(TesterView& view) {
    Trap(view, [&] {
        TesterState& s = *state_;
        unique_variant value = CallForValue(s.objVariable, L"objVariable", L"GetValue",
                                            [&](CaoVariable* v, VARIANT* result) { return v->GetValue(result); });
        unique_bstr text;
        Call(s.objConverter, L"objConverter", L"ValueToText", [&](ValueTextConverter* c) {
            return c->ValueToText(value.get(), 0, text.put());
        });
        value.reset();

        // This view and the parts split from it point into text's buffer, so text must stay alive
        // and unchanged until SetText below.
        const std::wstring_view typed = bstr_view(text.get());
        const auto parts = SplitTypedText(typed);
        // "18,7" gives code 18, VT_UI2, which is shown on the VT_I2 row. Without a comma the whole
        // text serves as both parts: "hello" reads as code 0, selects VT_EMPTY and is still shown
        // in full.
        const std::optional<std::int32_t> code = RoundToCode(ReadLeadingNumber(parts.code));
        if (!code) {
            throw failure(DISP_E_OVERFLOW,
                          L"Overflow: the type code \"" + shortened(parts.code, kCodeQuoted, kCodeQuoted) +
                              L"\" is outside the 32-bit signed range.",
                          L"reading the type code");
        }
        // Reached only with a valid code, so an overflow leaves both the selected type and the
        // shown value as they were.
        view.SetPosition(ComboBox::cmbVarType, ValueTypeTable::CodeToPosition(*code));
        view.SetText(TextBox::txtGetVal, parts.value);
    });
}

}  // namespace quenbrook
