// Resource identifiers of the test server.
#pragma once

#define IDS_FIXTURE_SERVICENAME 100
#define IDR_FIXTURE_APPID 100
#define IDR_FIXTURE_SERVER 102
