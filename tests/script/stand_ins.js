// Simulates a board and converts values, late-bound through the stand-ins'
// ProgIDs (JScript's ActiveXObject takes nothing else).
// Creates a stand-in by its ProgID, or says why it cannot and stops: a
// script host finds only the stand-ins of its own bitness.
function standIn(progId) {
    try {
        return new ActiveXObject(progId);
    } catch (e) {
        WScript.Echo("Cannot create " + progId + " (" + e.description + "): the stand-ins of this " +
            "script host's bitness are not registered in this Wine prefix (scripts/run registers the " +
            "64-bit ones, scripts/run --x86 the 32-bit ones, scripts/test both).");
        WScript.Quit(1);
    }
}

var root = standIn("Quenbrook.CaoSim");
var converter = standIn("Quenbrook.StandInConverter");
var context = root.GetContextList().GetItem(0);
var controller = context.AddController("", "CaoProv.hilscher.CIF32", "", "Board=1, Timeout=10, Names=2");

// The names come as VT_ARRAY | VT_BSTR, which Wine's VBArray does not take:
// the converter's text of them ("8200,InputArea,...") split at the commas serves.
var names = converter.ValueToText(controller.GetVariableNames(0), 0).split(",").slice(1);
WScript.Echo("Names: " + names.join(" "));

var variable = controller.AddVariable("OutputArea", "Offset=0, Size=3");
var typed = ["3,-42", "5,0.30000000000000004", "8,a, b", "7,2024-05-01T13:45:30.250", "8195,1,-2,3"];
for (var i = 0; i < typed.length; i++) {
    variable.SetValue(converter.TextToValue(typed[i]));
    var value = variable.GetValue();
    WScript.Echo(typed[i] + " -> " + converter.ValueToText(value, 0));
}

try {
    context.AddController("", "CaoProv.hilscher.CIF32", "", "Board=7");
} catch (e) {
    WScript.Echo("Refused: " + e.description);
}
