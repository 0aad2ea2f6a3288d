// How results are combined and translated: the first failure wins; without one, the
// first success code other than S_OK.
#pragma once

#include <windows.h>
#include <oleauto.h>

HRESULT CombineHResults(HRESULT first, HRESULT second);
// true -> S_OK, false -> S_FALSE (what enumerators answer).
HRESULT HResultFromBool(bool value);
// S_OK -> true, other successes -> false; a failure raises COleException(E_FAIL).
bool HResultToBool(HRESULT hr);
// E_FAIL becomes the replacement; the result passes the trap check.
HRESULT ReplaceEFail(HRESULT hr, HRESULT replacement);
bool IsRpcOrWin32Failure(HRESULT hr);
VARIANT_BOOL VariantBoolFromBool(bool value);
bool BoolFromVariantBool(VARIANT_BOOL value);
