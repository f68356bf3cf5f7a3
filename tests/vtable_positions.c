/* Checks that every operation the tool calls sits at its method-table
   position (offset in the generated C vtable divided by the pointer size). */
#include <stddef.h>
#include <stdio.h>

#include "cao.h"
#include "converter.h"

/* Compares the slot of each listed vtable member with a fixed expected number. The table is filled
   at compile time from the generated structs; main prints one line per entry and returns nonzero
   when any slot differs. */
struct position {
    const char* name;
    size_t actual;
    size_t expected;
};

/* Dividing by the pointer size makes one expected number hold for both bitnesses: slot 6 lies at
   byte 24 with 4-byte pointers and at byte 48 with 8-byte ones. */
#define AT(vtbl, member, pos) {#vtbl "::" #member, offsetof(vtbl, member) / sizeof(void*), pos}

static const struct position positions[] = {
    AT(CaoRootVtbl, QueryInterface, 0),
    AT(CaoRootVtbl, Invoke, 6),
    AT(CaoRootVtbl, GetContextList, 8),
    AT(CaoContextListVtbl, GetItem, 8),
    AT(CaoContextVtbl, GetControllerList, 8),
    AT(CaoContextVtbl, AddController, 12),
    AT(CaoControllerListVtbl, RemoveItem, 11),
    AT(CaoControllerVtbl, GetIndex, 14),
    AT(CaoControllerVtbl, GetVariableNames, 22),
    AT(CaoControllerVtbl, GetVariableList, 23),
    AT(CaoControllerVtbl, AddVariable, 32),
    AT(CaoVariableListVtbl, RemoveItem, 11),
    AT(CaoVariableVtbl, GetValue, 7),
    AT(CaoVariableVtbl, SetValue, 8),
    AT(CaoVariableVtbl, GetIndex, 13),
    AT(ValueTextConverterVtbl, GetTypeInfoCount, 3),
    AT(ValueTextConverterVtbl, TextToValue, 7),
    AT(ValueTextConverterVtbl, ValueToText, 8),
};

int main(void) {
    int failures = 0;
    for (size_t i = 0; i < sizeof positions / sizeof positions[0]; ++i) {
        const struct position* p = &positions[i];
        const int ok = p->actual == p->expected;
        printf("%-40s %2u (expected %2u) %s\n", p->name, (unsigned)p->actual,
               (unsigned)p->expected, ok ? "ok" : "WRONG");
        /* Counts on instead of stopping, so one run lists every wrong slot. */
        failures += !ok;
    }
    printf("%u-bit: %d wrong position(s)\n", (unsigned)(sizeof(void*) * 8), failures);
    return failures != 0;
}
