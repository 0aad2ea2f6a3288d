// The opaque place of an element in a list or map walk. NULL means "no element":
// the end of a walk, or an empty collection.
#pragma once

struct CPositionTag;
using POSITION = CPositionTag*;
