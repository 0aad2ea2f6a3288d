// Resource identifiers and the program version, shared by the resource script and the code.
#pragma once

#define IDS_SERVICENAME 100

#define MBUS_VERSION_BINARY 1,0,0,1
#define MBUS_VERSION_TEXT "1.0.0.1"
