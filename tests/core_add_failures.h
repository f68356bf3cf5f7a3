#pragma once
// What Add leaves behind when one component call it makes fails, whichever
// way that call fails: the controller tests and the fault sweep both read
// their expectations from this one table. Each failing call is reported
// once (by the inner Delete, for the calls that belong to it).

#include <string_view>

#include "tests/doubles/fake_component.h"

namespace quenbrook::testing {

enum class AddKeeps {
    // Nothing new: the controller and cmbVarName as the inner Delete left
    // them (none and an emptied list when it removed a controller,
    // unchanged when there was none).
    WhatDeleteLeft,
    // The new controller, and cmbVarName as the inner Delete left it.
    NewController,
    // The inner Delete failed and reported; Add went on: the new
    // controller replaced the old one and its names are listed.
    NewControllerAndItsNames,
};

struct AddFailure {
    const char* label;
    const wchar_t* method;
    bool in_delete;  // the call belongs to the Delete that Add runs first
    AddKeeps keeps;
};

inline constexpr AddFailure kAddFailures[] = {
    // Refused, no object, or an object without the CaoController
    // interface: nothing is stored (none, for no object).
    {"AddController", L"AddController", false, AddKeeps::WhatDeleteLeft},
    {"GetVariableNames", L"GetVariableNames", false, AddKeeps::NewController},
    {"DeleteGetControllerList", L"GetControllerList", true, AddKeeps::NewControllerAndItsNames},
    {"DeleteGetIndex", L"GetIndex", true, AddKeeps::NewControllerAndItsNames},
    {"DeleteRemoveItem", L"RemoveItem", true, AddKeeps::NewControllerAndItsNames},
};

inline const AddFailure* FindAddFailure(std::wstring_view method, bool in_delete) {
    for (const AddFailure& row : kAddFailures) {
        if (row.method == method && row.in_delete == in_delete) return &row;
    }
    return nullptr;
}

}  // namespace quenbrook::testing
