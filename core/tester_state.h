#pragma once
// The whole memory of the tool: five counted references to objects of the
// two outside components. The window owns one for its whole life.

#include "cao.h"
#include "converter.h"
#include "core/component_call.h"

namespace quenbrook {

struct TesterState {
    ComPtr<CaoRoot> objRoot;
    ComPtr<CaoContext> objContext;
    ComPtr<CaoController> objController;  // set by Add, cleared by Delete
    ComPtr<CaoVariable> objVariable;      // set by variable Add, cleared by variable Delete
    ComPtr<ValueTextConverter> objConverter;
};

}  // namespace quenbrook
