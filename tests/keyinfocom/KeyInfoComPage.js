// What a bank page does: create the object by its ProgID and ask it.
var key = new ActiveXObject("KeyInfoCom.QJBCom");
WScript.Echo(key.GetCSP());
WScript.Echo(key.GetSN());
