// Root of the in-house class hierarchy, with run-time class information: a class name
// and the chain of base classes, so code can ask IsKindOf without compiler RTTI.
#pragma once

struct CRuntimeClass
{
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const noexcept;
};

class CObject
{
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const noexcept;
    bool IsKindOf(const CRuntimeClass* runtimeClass) const noexcept;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(className) (&className::class##className)

// In the class body: declares the class's run-time information.
#define DECLARE_DYNAMIC(className)                                     \
public:                                                                \
    static const CRuntimeClass class##className;                       \
    const CRuntimeClass* GetRuntimeClass() const noexcept override;

// In one source file: defines it, naming the base it derives from.
#define IMPLEMENT_DYNAMIC(className, baseClassName)                              \
    const CRuntimeClass className::class##className = {#className,               \
                                                       RUNTIME_CLASS(baseClassName)}; \
    const CRuntimeClass* className::GetRuntimeClass() const noexcept             \
    {                                                                            \
        return RUNTIME_CLASS(className);                                         \
    }
