// String resources of the unit-test programs, for the classes that take a
// string-resource id in place of a text.
#pragma once

#define IDS_TEST_FIRST 9001
#define IDS_TEST_SECOND 9002
#define IDS_TEST_THIRD 9003
#define IDS_TEST_FOURTH 9004
