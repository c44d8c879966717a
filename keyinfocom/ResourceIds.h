// Resource identifiers of KeyInfoCom.dll, shared by the .rc and the code.
#pragma once

#define IDS_PROJNAME 100
#define IDS_QJBCOM_DESC 101
// The registry script, resource type "REGISTRY".
#define IDR_QJBCOM 102
