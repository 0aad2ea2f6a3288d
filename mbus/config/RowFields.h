// Reading the columns of one configuration row. Integer columns are decimal: leading
// white space skipped, an optional sign, digits up to the first other character, no
// digits giving 0, and a value beyond 32 bits saturating. Float columns are decimal
// too, independent of the locale, with "," taken as the decimal point. A column is
// empty only when it holds no character at all.
#pragma once

#include "platform/String.h"
#include "platform/StringArray.h"

int ParseDecimalInt(const CString& text);
double ParseDecimalFloat(const CString& text);

// The column exists and is not empty.
bool HasField(const CStringArray& row, int index);
// With the column given: out := its value and true; else out := fallback and false.
bool GetIntField(const CStringArray& row, int index, int& out, int fallback);
// With the column given: out := its value and true; else out unchanged and false.
bool GetIntFieldIfSet(const CStringArray& row, int index, int& out);
bool GetFloatField(const CStringArray& row, int index, double& out, double fallback);
// When the column exists, even empty: out := its text and true; else out := fallback.
bool GetTextField(const CStringArray& row, int index, CString& out, const CString& fallback);
// The column's text, the empty text when the row is shorter.
CString FieldText(const CStringArray& row, int index);

int IntOrDefault(const CString& text, int fallback);
CString TextOrDefault(const CString& text, const CString& fallback);
