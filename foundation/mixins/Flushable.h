// Writes out changed state: Flush clears the dirty flag and writes; a failed write marks
// the object dirty again.
#pragma once

#include "foundation/mixins/DirtyFlag.h"

class CFlushable : public virtual CDirtyFlag
{
public:
    // false when there was nothing to do.
    bool Flush()
    {
        if (!SetDirty(false))
            return false;
        if (!WriteOut())
            MarkDirty();
        return true;
    }
    void MarkDirty() { SetDirty(true); }

protected:
    virtual bool WriteOut() = 0;
};
