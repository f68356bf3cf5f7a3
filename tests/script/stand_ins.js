// Simulates a board and converts values, late-bound through the stand-ins'
// ProgIDs (JScript's ActiveXObject takes nothing else).
var root = new ActiveXObject("Quenbrook.CaoSim");
var converter = new ActiveXObject("Quenbrook.StandInConverter");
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
