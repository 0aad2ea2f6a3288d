// The setter of a value whose change has a hook: the field takes the new value, then the
// hook runs with the old one when the two differ. Equal values leave the field holding
// the new one and run nothing.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// equal(old, new) tells a change; by default the values' ==.
template <class T, class Hook, class Equal = std::equal_to<>>
void StoreWithChangeHook(T& field, std::type_identity_t<T> value, Hook hook, Equal equal = Equal())
{
    const T oldValue(std::move(field));
    field = std::move(value);
    if (!equal(oldValue, field))
        hook(oldValue);
}
