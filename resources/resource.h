// Resource identifiers and the program version, shared by the resource script and the code.
#pragma once

#define IDS_SERVICENAME 100

// Registry scripts: the AppID (run by the module) and the server class (run by its
// registration routine).
#define IDR_APPID 100
#define IDR_MBUSSERVER 102

#define MBUS_VERSION_BINARY 1,0,0,1
#define MBUS_VERSION_TEXT "1.0.0.1"
