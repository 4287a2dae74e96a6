const API_BASE = "x";
function f() {}
