; English texts of the installer's own messages.
LangString ProductName ${LANG_ENGLISH} "QJBANK USB key client (SignBridge)"
LangString RegisteringKeyInfoCom ${LANG_ENGLISH} "Registering the key information component..."
LangString RegisteringFirefox ${LANG_ENGLISH} "Registering the USB key and the bank's CA certificate in Firefox..."
LangString RegisterFailed ${LANG_ENGLISH} "The key information component could not be registered. The installation is incomplete."
