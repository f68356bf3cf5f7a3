// The ValueTextConverter object: typed value text in, VARIANT out, and
// back. The grammar does the converting; this file maps its failures to
// statuses and the converter's own descriptions.

#include <string>
#include <string_view>

#include "converter.h"
#include "servers/common/argument.h"
#include "servers/common/server_kit.h"
#include "servers/converter/grammar/value_text.h"
#include "servers/converter/variant_bridge.h"

namespace quenbrook::converter {
namespace {

// The status an automation client expects for each kind of failure.
HRESULT StatusOf(Failure failure) noexcept {
    // A kind without its own case falls to DISP_E_TYPEMISMATCH, so a Failure value added later
    // still compiles and reports a type mismatch until it gets a case here.
    switch (failure) {
    case Failure::out_of_range: return DISP_E_OVERFLOW;
    case Failure::not_from_text:
    case Failure::not_writable: return DISP_E_BADVARTYPE;
    default: return DISP_E_TYPEMISMATCH;
    }
}

class Converter final : public server::DualObject<ValueTextConverter> {
public:
    Converter() = default;

    STDMETHODIMP TextToValue(BSTR text, VARIANT* value) override {
        // VariantInit sets VT_EMPTY without releasing earlier contents, so the caller's VARIANT
        // must own nothing on entry. It runs ahead of the body so that a failure before any write
        // still leaves a variant the caller can clear.
        if (value) VariantInit(value);
        return Converting([&] {
            // Thrown inside the guarded body rather than returned, so that a null pointer also
            // sets error information.
            if (!value) throw server::error(E_POINTER, L"TextToValue has no place for the value.");
            ReadVariant(BstrView(text), *value);
        });
    }

    STDMETHODIMP ValueToText(VARIANT value, LONG option, BSTR* text) override {
        if (text) *text = nullptr;
        return Converting([&] {
            if (!text) throw server::error(E_POINTER, L"ValueToText has no place for the text.");
            if (option != 0) {
                throw server::error(E_INVALIDARG, L"ValueToText takes the option 0 only, not " +
                                                      std::to_wstring(option) + L".");
            }
            *text = TypedValueText(server::Argument(value));
        });
    }

private:
    // Turns a ConversionError into a server::error inside Guard's body, because Guarded takes a
    // status only from that type: an out_of_range failure leaves as DISP_E_OVERFLOW with its own
    // description. Other exceptions pass through to Guarded's handlers.
    template <typename Body> static HRESULT Converting(Body&& body) {
        return Guard([&] {
            try {
                body();
            } catch (const ConversionError& failure) {
                const std::u16string& description = failure.description();
                throw server::error(StatusOf(failure.failure()),
                                    std::wstring(description.begin(), description.end()));
            }
        });
    }
};

}  // namespace
}  // namespace quenbrook::converter

namespace quenbrook::server {

std::span<const ClassEntry> Classes() noexcept {
    // Static because the returned span only points at the rows, which must outlive the call.
    static const ClassEntry classes[] = {
        {&CLSID_ValueTextConverterClass, L"Quenbrook stand-in value text converter",
         L"Quenbrook.StandInConverter", &server::CreateObject<converter::Converter>},
    };
    return classes;
}

}  // namespace quenbrook::server
