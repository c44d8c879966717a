; Simplified Chinese texts of the installer's own messages.
LangString ProductName ${LANG_SIMPCHINESE} "QJBANK USB Key 客户端 (SignBridge)"
LangString RegisteringKeyInfoCom ${LANG_SIMPCHINESE} "正在注册 USB Key 信息组件..."
LangString RegisteringFirefox ${LANG_SIMPCHINESE} "正在向 Firefox 注册 USB Key 和银行 CA 证书..."
LangString RegisterFailed ${LANG_SIMPCHINESE} "无法注册 USB Key 信息组件，安装未完成。"
