// A bank page asking for the key's serial number, timed inside the page so
// that the script host's own start-up does not count:
//   cscript //nologo LatencyPage.js <calls>
// prints the milliseconds of each GetSN call on one line.
var key = new ActiveXObject("KeyInfoCom.QJBCom");
var calls = WScript.Arguments.length > 0 ? parseInt(WScript.Arguments(0), 10) : 5;
var times = [];
for (var i = 0; i < calls; i++) {
  var start = new Date().getTime();
  var sn = key.GetSN();
  times.push(new Date().getTime() - start);
  if (sn.length < 2) WScript.Echo("no key: " + sn);
}
WScript.Echo("getsn " + times.join(" "));
